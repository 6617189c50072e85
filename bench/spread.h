#pragma once

#include <algorithm>
#include <vector>

// The median of several runs and their range: on a shared machine the median is the
// figure to quote, and a wide range says the machine was busy.
struct Spread
{
    double median = 0;
    double low = 0;
    double high = 0;
};

inline Spread SpreadOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}
