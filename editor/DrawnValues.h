#pragma once

#include <cstdint>
#include <vector>

/** The numbers a panel's picture is drawn from. After each update a panel lists them
    again and repaints only when the list differs from the one of its last repaint: the
    same numbers draw the same pixels, so that repaint would change nothing. Numbers
    are compared bit for bit, so -0 never passes for +0. */
class DrawnValues
{
public:
    /** Starts a new list. */
    void clear() noexcept { next.clear(); }

    void add(float value);
    void add(int value);
    void add(bool value) { add(value ? 1 : 0); }

    /** True when the new list differs from the one kept at the last true answer (at
        first, from an empty list); the new list is then kept. */
    bool changed();

    /** Forgets the kept list, so that the next changed() answers true: for a panel that
        painted from other numbers in between. */
    void forget() noexcept { drawn.clear(); }

private:
    std::vector<uint32_t> drawn, next;
};
