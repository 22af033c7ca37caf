// The GL entry-point loader against a scripted resolver: which context answers count as
// "not found", which names the loader asks for and in what order, what it writes into the
// process-wide table and when it resolves again. The table is process-wide, so this
// executable holds nothing else.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "gl/gl_functions.h"

namespace {

// The entry points in the order the loader must resolve them: the table's list.
const char* const kExpectedNames[] = {
#define PELLUX_NAME_OF(ret, name, params) #name,
    PELLUX_GL_FUNCTIONS(PELLUX_NAME_OF)
#undef PELLUX_NAME_OF
};
constexpr std::size_t kNameCount = sizeof(kExpectedNames) / sizeof(kExpectedNames[0]);
static_assert(kNameCount == 74, "the loader resolves 74 entry points");

void* address(std::uintptr_t value) { return reinterpret_cast<void*>(value); }
const std::uintptr_t kAllOnes = ~std::uintptr_t{0};

// A distinct fake address per name; never called.
char gFakeCode[2][kNameCount];
void* fakeAddress(int route, const std::string& name) {
  for (std::size_t i = 0; i < kNameCount; ++i) {
    if (name == kExpectedNames[i]) return &gFakeCode[route][i];
  }
  return &gFakeCode[route][0];
}

// What the two routes answer and who asked them.
struct Script {
  std::map<std::string, void*> contextAnswers;  // names not listed get a fake address
  std::map<std::string, void*> libraryAnswers;  // names not listed get a fake address
  std::vector<std::string> contextAsked;
  std::vector<std::string> libraryAsked;
};
Script gScript;

void* scriptedContext(const char* name) {
  gScript.contextAsked.emplace_back(name);
  const auto it = gScript.contextAnswers.find(name);
  return it != gScript.contextAnswers.end() ? it->second : fakeAddress(0, name);
}

void* scriptedLibrary(const char* name) {
  gScript.libraryAsked.emplace_back(name);
  const auto it = gScript.libraryAnswers.find(name);
  return it != gScript.libraryAnswers.end() ? it->second : fakeAddress(1, name);
}

// Every slot of the table with the name it bears, in table order.
std::vector<std::pair<std::string, void*>> tableSlots() {
  std::vector<std::pair<std::string, void*>> slots;
#define PELLUX_TEST_SLOT(ret, name, params) \
  slots.emplace_back(#name, reinterpret_cast<void*>(gGl.name));
  PELLUX_GL_FUNCTIONS(PELLUX_TEST_SLOT)
#undef PELLUX_TEST_SLOT
  return slots;
}

std::vector<std::string> expectedNames() {
  return std::vector<std::string>(kExpectedNames, kExpectedNames + kNameCount);
}

class GlLoader : public testing::Test {
 protected:
  void SetUp() override {
    gScript = Script{};
    gGl = GlFunctions{};
    const GlResolverRoutes routes{scriptedContext, scriptedLibrary};
    setGlResolverRoutesForTesting(&routes);
  }
  void TearDown() override {
    setGlResolverRoutesForTesting(nullptr);
    gGl = GlFunctions{};
  }
};

TEST_F(GlLoader, TableHoldsTheEntryPointsInLoadOrder) {
  std::vector<std::string> names;
  for (const auto& slot : tableSlots()) names.push_back(slot.first);
  EXPECT_EQ(names, expectedNames());
  EXPECT_EQ(kGlFunctionCount, 74);
  EXPECT_EQ(glLoaderStatus(), GlLoadStatus::NotLoaded);
}

TEST_F(GlLoader, ContextAnswersThatAreNotAddressesFallThroughToTheLibrary) {
  void* const fromLibrary = &gFakeCode[1][5];
  gScript.libraryAnswers["glX"] = fromLibrary;
  for (std::uintptr_t answer : {std::uintptr_t{0}, std::uintptr_t{1}, std::uintptr_t{2},
                                std::uintptr_t{3}, kAllOnes}) {
    SCOPED_TRACE(testing::Message() << "context answer " << answer);
    gScript.contextAnswers["glX"] = address(answer);
    gScript.libraryAsked.clear();
    EXPECT_EQ(resolveGlFunction("glX"), fromLibrary);
    EXPECT_EQ(gScript.libraryAsked, std::vector<std::string>{"glX"});
  }
  // A library that does not know the name either: null.
  gScript.contextAnswers["glY"] = address(2);
  gScript.libraryAnswers["glY"] = nullptr;
  EXPECT_EQ(resolveGlFunction("glY"), nullptr);
}

TEST_F(GlLoader, ContextAnswersFromFourUpAreReturnedUnchanged) {
  for (std::uintptr_t answer : {std::uintptr_t{4}, std::uintptr_t{0x1000}, kAllOnes - 1,
                                reinterpret_cast<std::uintptr_t>(&gFakeCode[0][3])}) {
    SCOPED_TRACE(testing::Message() << "context answer " << answer);
    gScript.contextAnswers["glX"] = address(answer);
    gScript.libraryAsked.clear();
    EXPECT_EQ(resolveGlFunction("glX"), address(answer));
    EXPECT_TRUE(gScript.libraryAsked.empty());
  }
}

TEST_F(GlLoader, CompleteLoadFillsEverySlotOnceAndIsNotRepeated) {
  EXPECT_EQ(loadGlFunctions(), GlLoadStatus::Complete);
  EXPECT_EQ(glLoaderStatus(), GlLoadStatus::Complete);
  EXPECT_EQ(gScript.contextAsked, expectedNames());
  EXPECT_TRUE(gScript.libraryAsked.empty());
  for (const auto& slot : tableSlots()) {
    EXPECT_EQ(slot.second, fakeAddress(0, slot.first)) << slot.first;
  }

  // Loaded: a second call answers 0 without asking either route.
  EXPECT_EQ(loadGlFunctions(), GlLoadStatus::Complete);
  EXPECT_EQ(gScript.contextAsked.size(), kNameCount);
  EXPECT_TRUE(gScript.libraryAsked.empty());
}

TEST_F(GlLoader, NamesTheContextMissesComeFromTheLibrary) {
  gScript.contextAnswers["glUniform1f"] = address(1);
  gScript.contextAnswers["glGetStringi"] = nullptr;
  EXPECT_EQ(loadGlFunctions(), GlLoadStatus::Complete);
  EXPECT_EQ(gScript.libraryAsked, (std::vector<std::string>{"glUniform1f", "glGetStringi"}));
  EXPECT_EQ(reinterpret_cast<void*>(gGl.glUniform1f), fakeAddress(1, "glUniform1f"));
  EXPECT_EQ(reinterpret_cast<void*>(gGl.glGetStringi), fakeAddress(1, "glGetStringi"));
}

TEST_F(GlLoader, OneMissingNameFailsTheLoadButEverySlotIsWritten) {
  // A complete load first, so a loader that skipped null results would leave a stale slot.
  ASSERT_EQ(loadGlFunctions(), GlLoadStatus::Complete);
  const GlResolverRoutes routes{scriptedContext, scriptedLibrary};
  setGlResolverRoutesForTesting(&routes);  // status back to -1
  gScript = Script{};
  gScript.contextAnswers["glLinkProgram"] = nullptr;
  gScript.libraryAnswers["glLinkProgram"] = nullptr;

  EXPECT_EQ(loadGlFunctions(), GlLoadStatus::MissingEntryPoints);
  EXPECT_EQ(glLoaderStatus(), GlLoadStatus::MissingEntryPoints);
  EXPECT_EQ(gScript.contextAsked, expectedNames());  // the miss does not end the loop
  int nonNull = 0;
  for (const auto& slot : tableSlots()) {
    if (slot.first == "glLinkProgram") {
      EXPECT_EQ(slot.second, nullptr);
    } else {
      EXPECT_EQ(slot.second, fakeAddress(0, slot.first)) << slot.first;
      nonNull += slot.second != nullptr ? 1 : 0;
    }
  }
  EXPECT_EQ(nonNull, static_cast<int>(kNameCount) - 1);

  // After a failure a direct call resolves every name again; now the name is there.
  gScript = Script{};
  EXPECT_EQ(loadGlFunctions(), GlLoadStatus::Complete);
  EXPECT_EQ(gScript.contextAsked, expectedNames());
  EXPECT_EQ(glLoaderStatus(), GlLoadStatus::Complete);
  EXPECT_EQ(reinterpret_cast<void*>(gGl.glLinkProgram), fakeAddress(0, "glLinkProgram"));
}

}  // namespace
