// Our FFGL layer's parameter registry without a host: the events an instance queues when
// it changes what the host shows, and the guards on what it hands the host later.
#include <gtest/gtest.h>

#include <vector>

#include "ffgl/ffgl_plugin.h"

namespace {

// The registry with its plug-in-side calls opened for the test.
class Registry : public CFFGLPluginManager {
 public:
  Registry() {
    SetParamInfo(0, "Amount", FF_TYPE_STANDARD, 0.5f);
    SetOptionParamInfo(1, "Shape", 2, 0.0f);
    SetParamElementInfo(1, 0, "Circle", 0.0f);
    SetParamElementInfo(1, 1, "Square", 1.0f);
    SetParamInfo(2, "Flag", FF_TYPE_BOOLEAN, 1.0f);
  }
  using CFFGLPluginManager::ChangeParamDisplayName;
  using CFFGLPluginManager::ChangeParamElements;
  using CFFGLPluginManager::ChangeParamVisibility;
  using CFFGLPluginManager::RaiseParamEvent;
  using CFFGLPluginManager::SetThumbnail;
};

std::vector<ParamEventStruct> takeAll(Registry& registry) {
  std::vector<ParamEventStruct> events(8);
  events.resize(registry.TakeParamEvents(events.data(), 8));
  return events;
}

TEST(FfglLayerEvents, ChangesToOneParameterMakeOneEventWithEveryFlag) {
  Registry registry;
  registry.ChangeParamDisplayName(0, "Strength");
  registry.RaiseParamEvent(0, FF_EVENT_FLAG_VALUE);
  registry.ChangeParamVisibility(2, false);
  ASSERT_EQ(registry.CountParamEvents(), 2u);
  const std::vector<ParamEventStruct> events = takeAll(registry);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].ParameterNumber, 0u);
  EXPECT_EQ(events[0].eventFlags, FF_EVENT_FLAG_DISPLAY_NAME | FF_EVENT_FLAG_VALUE);
  EXPECT_EQ(events[1].ParameterNumber, 2u);
  EXPECT_EQ(events[1].eventFlags, std::uint64_t{FF_EVENT_FLAG_VISIBILITY});
  EXPECT_EQ(registry.CountParamEvents(), 0u);
}

TEST(FfglLayerEvents, WhatTheHostAlreadyShowsRaisesNothing) {
  Registry registry;
  registry.ChangeParamVisibility(2, true);  // visible already
  registry.ChangeParamDisplayName(0, "");   // no display name already
  registry.ChangeParamDisplayName(7, "Gone");  // past the list
  registry.RaiseParamEvent(7, FF_EVENT_FLAG_VALUE);
  EXPECT_EQ(registry.CountParamEvents(), 0u);
  ParamEventStruct untouched{};
  EXPECT_EQ(registry.TakeParamEvents(&untouched, 0), 0u);
}

// A host may still hold the name pointers code 35 gave it before the list changed.
TEST(FfglLayerEvents, ReplacedOptionNamesStayReadableForTheInstancesLife) {
  Registry registry;
  const char* square = registry.GetParamInfo(1)->elements[1].name.c_str();
  registry.ChangeParamElements(1, {{"Star", 0.0f}});
  EXPECT_STREQ(square, "Square");
  EXPECT_EQ(registry.GetParamInfo(1)->elements.size(), 1u);
  EXPECT_EQ(takeAll(registry).at(0).eventFlags, std::uint64_t{FF_EVENT_FLAG_ELEMENTS});
}

// The host sizes its buffer from the width and height: pixels that do not fill them exactly
// would be read past their end, so such a thumbnail is not offered at all.
TEST(FfglLayerThumbnail, OnlyAPictureThatFillsItsSizeIsOffered) {
  struct Case {
    FFUInt32 width, height;
    std::size_t pixels;
    bool offered;
  };
  const Case cases[] = {{4, 3, 12, true}, {4, 3, 11, false}, {4, 3, 13, false}, {0, 0, 0, false}};
  for (const Case& c : cases) {
    Registry registry;
    registry.SetThumbnail(c.width, c.height, std::vector<FFUInt32>(c.pixels, 0x11223344u));
    EXPECT_EQ(registry.GetThumbnailPixels().size(), c.offered ? c.pixels : 0u) << c.pixels;
    EXPECT_EQ(registry.GetThumbnailWidth(), c.offered ? c.width : 0u) << c.pixels;
  }
}

}  // namespace
