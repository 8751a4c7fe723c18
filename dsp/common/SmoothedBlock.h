#pragma once

/** Writes the next n values of a linear smoother into out: exactly what n calls of
    getNextValue() return, with the steady part filled without the per-sample test. */
template <typename Smoother, typename Value>
inline void takeSmoothedValues(Smoother& smoother, Value* out, int n)
{
    int i = 0;
    for (; i < n && smoother.isSmoothing(); ++i)
        out[i] = smoother.getNextValue();
    const Value target = smoother.getTargetValue();
    for (; i < n; ++i)
        out[i] = target;
}
