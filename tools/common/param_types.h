#pragma once
// Parameter types as the FFGL interface numbers them (code 15), for the tools that read a
// plug-in's parameter list.
#include <cstdint>

namespace paramtype {

constexpr std::uint32_t kBoolean = 0;
constexpr std::uint32_t kEvent = 1;
constexpr std::uint32_t kRed = 2;
constexpr std::uint32_t kGreen = 3;
constexpr std::uint32_t kBlue = 4;
constexpr std::uint32_t kStandard = 10;
constexpr std::uint32_t kOption = 11;
constexpr std::uint32_t kBuffer = 12;
constexpr std::uint32_t kInteger = 13;
constexpr std::uint32_t kFile = 14;
constexpr std::uint32_t kText = 100;

}  // namespace paramtype
