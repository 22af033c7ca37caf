#pragma once
// A small headless FFGL host: loads a plug-in file by path, speaks only its plugMain,
// owns an offscreen OpenGL 4.1 core context, uploads pictures and reads frames back.
// It keeps its own definitions of the interface records and never includes a header of
// the plug-in. Tests, pellux-render and the benchmark are its clients.

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// ---- FFGL records and codes, as a host sees them ----
union Mixed {
  std::uint32_t uintValue;
  void* pointerValue;
};
using PlugMainFn = Mixed (*)(std::uint32_t code, Mixed input, void* instance);
using LogCallbackFn = void (*)(const char* message);
using SetLogCallbackFn = void (*)(LogCallbackFn callback);

constexpr std::uint32_t kSuccess = 0;
constexpr std::uint32_t kFail = 0xFFFFFFFF;

struct Viewport {
  std::uint32_t x, y, width, height;
};
struct TextureRecord {
  std::uint32_t width, height, hardwareWidth, hardwareHeight, handle;
};
struct ProcessRecord {
  std::uint32_t numInputTextures;
  TextureRecord** inputTextures;
  std::uint32_t hostFbo;
};
struct SetParameterRecord {
  std::uint32_t index;
  Mixed value;
};
struct BeatRecord {
  float bpm, barPhase;
};
struct GetRangeRecord {
  std::uint32_t index;
  float min, max;
};
struct ElementQuery {
  std::uint32_t param, element;
};
struct StringQuery {
  std::uint32_t index;
  char* address;
  std::uint32_t maxToWrite;
};
struct PluginInfoRecord {
  std::uint32_t apiMajor, apiMinor;
  char uniqueId[4];
  char name[16];
  std::uint32_t type;
};
struct ExtendedInfoRecord {
  std::uint32_t major, minor;
  const char* description;
  const char* about;
  std::uint32_t extendedDataSize;
  void* extendedData;
};

// ---- the plug-in file ----
struct PluginLibrary {
  void* module = nullptr;  // dlopen / LoadLibrary handle
  PlugMainFn plugMain = nullptr;
  SetLogCallbackFn setLogCallback = nullptr;  // null when not exported

  // Loads the file and finds plugMain; false with a reason in `error` otherwise.
  bool load(const std::string& path, std::string& error);
  void unload();

  // Only after a successful load.
  Mixed call(std::uint32_t code, std::uint32_t value, void* instance = nullptr) const;
  Mixed callPtr(std::uint32_t code, const void* pointer, void* instance = nullptr) const;
};

// A parameter as the host lists it.
struct ParamInfo {
  std::uint32_t index = 0;
  std::string name;
  std::uint32_t type = 0;
  float defaultValue = 0.0f;
  float min = 0.0f, max = 1.0f;
  std::string group;
  std::vector<std::string> options;  // option names (type 11)
  std::vector<float> optionValues;
};
// Initialises the library (code 34) and reads every parameter through plugMain.
std::vector<ParamInfo> listParameters(const PluginLibrary& lib);

// ---- the GL context ----
struct GlContext {
  void* display = nullptr;  // platform handles, opaque to callers
  void* context = nullptr;
  void* extra = nullptr;
  // Creates a headless OpenGL 4.1 core context and makes it current on this thread.
  bool create(std::string& error);
  // Uses the context the program already made current on this thread (a window's, say)
  // instead of making one: false with a reason when none is current or it is older than
  // OpenGL 4.1. The program keeps owning it: makeCurrent and destroy leave it alone.
  bool adoptCurrent(std::string& error);
  void makeCurrent();
  // Releases the context; the display, shared by the whole process, stays open.
  void destroy();
};

// ---- GPU images ----
// An RGBA8 texture; the picture may fill only its lower-left width x height part.
struct Texture {
  std::uint32_t id = 0;
  int width = 0, height = 0;                  // the picture
  int allocatedWidth = 0, allocatedHeight = 0;  // the texture
  // Replaces the picture of a created texture with one of the same size and layout.
  bool update(const std::uint8_t* rgba);
  // Uploads tightly packed RGBA8 rows, bottom row first (GL order).
  bool create(const std::uint8_t* rgba, int width, int height, int allocatedWidth = 0,
              int allocatedHeight = 0);
  // Gives the texture a full mip chain whose levels below the first hold one flat colour,
  // and a mipmapped minifying filter, as a host's input may have.
  bool addFlatMipLevels(const std::uint8_t rgba[4]);
  void release();
};

// A framebuffer with one RGBA8 colour texture: what a host hands a plug-in to draw into.
struct Framebuffer {
  std::uint32_t fbo = 0;
  std::uint32_t color = 0;
  std::uint32_t depthStencil = 0;  // renderbuffer, when asked for
  int width = 0, height = 0;
  bool create(int width, int height, bool withDepthStencil = false);
  // Binds it for drawing and reading and sets the viewport to (0, 0, width, height).
  void bind() const;
  void clear(float r, float g, float b, float a);
  // RGBA8, bottom row first.
  std::vector<std::uint8_t> read() const;
  void release();
};

// ---- read-back that overlaps the GPU's work (not in Windows builds) ----
// A point in the GL command stream; `wait` returns once everything before it is done.
struct Fence {
  void* sync = nullptr;
  void insert();
  // Waits, then releases the fence. Returns at once when none was inserted.
  void wait();
};

// Two pixel-pack buffers, so that the read-back of one frame can be started while the
// pixels of the frame before are copied out.
struct PixelPackPair {
  std::uint32_t buffers[2] = {};
  Fence done[2];
  int width = 0, height = 0;
  bool create(int width, int height);
  // Starts copying the framebuffer's pixels into buffer `slot` (0 or 1); does not wait.
  void start(const Framebuffer& source, int slot);
  // Waits for buffer `slot`, then copies its pixels (RGBA8, bottom row first) to `out`.
  bool copy(int slot, std::uint8_t* out);
  void release();
};

// ---- GL state, as a host checks it around a plug-in call ----
constexpr int kCheckedUnits = 8;  // texture units whose bindings the check reads
struct GlState {
  int program = 0;
  int activeTextureUnit = 0;  // 0 for GL_TEXTURE0
  int texture2D[kCheckedUnits] = {};  // 2D texture bound on each unit
  int sampler[kCheckedUnits] = {};    // sampler object bound on each unit
  int vertexArray = 0, arrayBuffer = 0, elementArrayBuffer = 0, uniformBuffer = 0;
  int pixelPackBuffer = 0, pixelUnpackBuffer = 0;
  bool blend = false;
  int blendEquationRgb = 0, blendEquationAlpha = 0;
  int blendSrcRgb = 0, blendDstRgb = 0, blendSrcAlpha = 0, blendDstAlpha = 0;
  float blendColor[4] = {};
  bool depthTest = false, stencilTest = false, scissorTest = false, cullFace = false;
  bool framebufferSrgb = false, multisample = false, rasterizerDiscard = false;
  bool polygonOffsetFill = false;
  bool colorMask[4] = {};
  bool depthMask = false;
  int polygonMode = 0;
  int drawFramebuffer = 0, readFramebuffer = 0, renderbuffer = 0, drawBuffer0 = 0;
  int viewport[4] = {};
  int scissorBox[4] = {};
  int packAlignment = 0, unpackAlignment = 0, packRowLength = 0, unpackRowLength = 0;
  float clearColor[4] = {};
};
// One line per field that differs ("scissorTest: 1 -> 0"); empty when the two agree.
std::string glStateDifferences(const GlState& before, const GlState& after);
// What an untidy host leaves set when it calls a plug-in, one bit each.
enum UntidyHabit : unsigned {
  kPendingError = 1u << 0,      // GL_INVALID_ENUM waiting in the error queue
  kScissorBox = 1u << 1,        // scissor test on, with an 8 x 8 box at the origin
  kAdditiveBlend = 1u << 2,     // blending on: one, one
  kCullFrontAndBack = 1u << 3,  // face culling on, for both faces
  kDepthTestNever = 1u << 4,    // depth test on, passing nothing
  kStencilTestNever = 1u << 5,  // stencil test on, passing nothing
  kAlphaWriteOff = 1u << 6,     // colour mask without alpha
  kActiveUnit5 = 1u << 7,       // texture unit 5 active
  kAllUntidyHabits = (1u << 8) - 1,
};
void leaveUntidyState(unsigned habits);
// The defaults back for everything leaveUntidyState sets, and the error queue emptied.
void tidyUp();
// The next texture name the driver hands out (one texture is made and deleted to find it).
// Drivers that never reuse names show through it whether textures were made meanwhile.
std::uint32_t nextTextureName();
// The oldest error in the queue, taken from it (0 when there is none).
std::uint32_t takeGlError();

// Reads the state of the current context; the active texture unit is left as it was.
GlState readGlState();
void setViewport(int x, int y, int width, int height);
// Waits until the GL work issued so far is finished (glFinish).
void finishGl();

// ---- a plug-in instance, driven as a host drives it ----
struct Instance {
  const PluginLibrary* lib = nullptr;
  void* handle = nullptr;  // null when not instantiated

  // Code 18 with (0, 0, width, height). False when the plug-in refused.
  bool instantiate(const PluginLibrary& library, int width, int height);
  std::uint32_t setFloat(std::uint32_t index, float value);
  // Text and file parameters: the plug-in copies the text during the call.
  std::uint32_t setText(std::uint32_t index, const std::string& text);
  float getFloat(std::uint32_t index) const;
  std::string display(std::uint32_t index) const;
  std::uint32_t setBeat(float bpm, float barPhase);
  std::uint32_t setTime(double seconds);
  std::uint32_t resize(int width, int height);
  // Code 17 with one input texture into `target` (bound and viewport set first, as a
  // host does). Returns the plug-in's result.
  std::uint32_t process(const Texture& input, const Framebuffer& target);
  // Code 19; the handle is cleared.
  std::uint32_t deinstantiate();
};

// ---- pictures on the CPU ----
struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgba;  // top row first, straight (not premultiplied) unless said
};
bool loadImage(const std::string& path, Image& out, std::string& error);  // PNG / JPEG
bool writePng(const std::string& path, const Image& image);
// Top-row-first <-> bottom-row-first.
Image flipRows(const Image& image);
// Colour channels multiplied by alpha (rounded), for upload as a host's premultiplied input.
Image premultiplied(const Image& image);

}  // namespace host
