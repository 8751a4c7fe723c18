/*
 * Stores each number as its 32-bit pattern, and changed() keeps a differing list by swapping the
 * two vectors.
 */
#include "editor/DrawnValues.h"

#include <cstring>

void DrawnValues::add(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    next.push_back(bits);
}

void DrawnValues::add(int value)
{
    next.push_back(static_cast<uint32_t>(value));
}

bool DrawnValues::changed()
{
    if (next == drawn)
        return false;
    std::swap(drawn, next);
    return true;
}
