#pragma once
// A small headless FFGL host: loads a plug-in file by path, speaks only its plugMain,
// owns an offscreen OpenGL 4.1 core context, uploads pictures and reads frames back.
// Its codes and records of the interface are its own (host/interface.h); it never
// includes a header of the plug-in. Tests and the tools are its clients; the tools open and
// drive a plug-in only through its session (session.h).

#include <cstdint>
#include <string>
#include <vector>

#include "host/interface.h"

namespace host {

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

// Called with each plug-in module as soon as it is loaded, before any call into it; null
// (the default) for none. A tool that counts the plug-in's GL calls routes its lookups here.
void setModuleLoadedHook(void (*hook)(void* module));

// A pointer answer as a host may use it: null for either failure the interface knows, a
// null pointer or FAIL (0xFFFFFFFF in the low half, the upper half unspecified), which the
// kit hands out where a pointer is asked for.
const void* answeredPointer(Mixed answer);

// The code of the plugMain call this thread has under way, kNoCallInFlight between calls:
// a crash handler reads it to say where the plug-in died.
constexpr std::uint32_t kNoCallInFlight = 0xFFFFFFFF;
std::uint32_t callInFlight();

// Where `address` lies in the code of a plug-in loaded now, written into `out`: "the
// function+0x1c (file name)", or "file name+0x1139" where no named function holds it (a
// stripped file). False, with `out` empty, when it is in no plug-in. Safe in a signal
// handler: the table it reads is made when the library loads (Linux only).
bool describeCodeAddress(std::uintptr_t address, char* out, std::size_t capacity);
// "0x1c" written into `out`, for a signal handler's message (Linux); returns where it starts.
constexpr std::size_t kHexBytes = 2 + 2 * sizeof(std::uintptr_t) + 1;
const char* hexText(std::uintptr_t number, char (&out)[kHexBytes]);

// What a host reads of the plug-in before it makes an instance.
struct PluginFacts {
  std::string identifier, name;  // the info record's (code 0), up to the first nul
  std::uint32_t type = kEffectPlugin;
  std::uint32_t apiMajor = 0, apiMinor = 0;  // the interface version it speaks
  std::uint32_t minimumInputs = 1, maximumInputs = 1;  // capabilities 10 and 11
  bool takesTime = true;  // capability 5: it wants the host's time (code 20)
};
// The info record's facts and the capabilities; a missing record leaves the defaults.
PluginFacts readPluginFacts(const PluginLibrary& lib);
// "effect", "mixer", "source", or "plug-in of type N".
std::string pluginTypeName(std::uint32_t type);

// A parameter as the host lists it.
struct ParamInfo {
  std::uint32_t index = 0;
  std::string name;
  std::uint32_t type = 0;
  float defaultValue = 0.0f;
  float min = 0.0f, max = 1.0f;
  std::string group;
  std::vector<std::string> options;  // option names (paramtype::kOption)
  std::vector<float> optionValues;
  std::string textDefault;  // text and file parameters (code 6 hands out a pointer)
  std::vector<std::string> fileExtensions;  // file parameters (codes 43, 44)
  std::uint32_t elementCount = 0;  // buffer parameters: the values code 37 takes
  std::uint32_t usage = kUsageStandard;  // code 32
  bool visible = true;  // code 45, before any instance changes it
};
// Text and file parameters carry strings, not floats, through codes 6, 8 and 9.
bool isTextType(std::uint32_t type);
// Reads every parameter through plugMain, from a library already initialised (code 34).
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
// A pixel's bytes in the rows a texture takes and a read-back gives: 4 (RGBA8) or, when
// `deep`, 8 (RGBA16); and the GL type of their values.
std::size_t pixelBytes(bool deep);
std::uint32_t pixelType(bool deep);
// An RGBA8 texture, or RGBA16 when `deep` (set before create: rows of 16-bit values in the
// machine's byte order); the picture may fill only its lower-left width x height part.
struct Texture {
  std::uint32_t id = 0;
  bool deep = false;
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

// A framebuffer with one RGBA8 colour texture (RGBA16 when `deep`, set before create): what
// a host hands a plug-in to draw into.
struct Framebuffer {
  std::uint32_t fbo = 0;
  bool deep = false;
  std::uint32_t color = 0;
  std::uint32_t depthStencil = 0;  // renderbuffer, when asked for
  int width = 0, height = 0;
  bool create(int width, int height, bool withDepthStencil = false);
  // Binds it for drawing and reading and sets the viewport to (0, 0, width, height).
  void bind() const;
  void clear(float r, float g, float b, float a);
  // RGBA8 (RGBA16 when deep), bottom row first.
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
  bool deep = false;  // RGBA16 pixels; set before create
  Fence done[2];
  int width = 0, height = 0;
  bool create(int width, int height);
  // Starts copying the framebuffer's pixels into buffer `slot` (0 or 1); does not wait.
  void start(const Framebuffer& source, int slot);
  // Waits for buffer `slot`, then copies its pixels (RGBA8 or RGBA16, bottom row first) to
  // `out`.
  bool copy(int slot, std::uint8_t* out);
  void release();
};

// ---- GL state, as a host checks it around a plug-in call ----
constexpr int kCheckedUnits = 16;  // texture units whose bindings the check reads
// Every field once: ONE(type, field, how, GL name) for a single value, MANY(type, field,
// count, how, GL name) for an array. `how` names the reading in gpu.cpp; the struct, its
// reading and its comparison all come from this list.
#define HOST_GL_STATE_FIELDS(ONE, MANY)                                  \
  ONE(int, program, Int, GL_CURRENT_PROGRAM)                             \
  ONE(int, activeTextureUnit, UnitIndex, GL_ACTIVE_TEXTURE)              \
  MANY(int, texture2D, kCheckedUnits, PerUnit, GL_TEXTURE_BINDING_2D)    \
  MANY(int, texture2DArray, kCheckedUnits, PerUnit, GL_TEXTURE_BINDING_2D_ARRAY) \
  MANY(int, texture3D, kCheckedUnits, PerUnit, GL_TEXTURE_BINDING_3D)    \
  MANY(int, textureCube, kCheckedUnits, PerUnit, GL_TEXTURE_BINDING_CUBE_MAP) \
  MANY(int, textureRectangle, kCheckedUnits, PerUnit, GL_TEXTURE_BINDING_RECTANGLE) \
  MANY(int, textureBuffer, kCheckedUnits, PerUnit, GL_TEXTURE_BINDING_BUFFER) \
  MANY(int, sampler, kCheckedUnits, PerUnit, GL_SAMPLER_BINDING)         \
  ONE(int, vertexArray, Int, GL_VERTEX_ARRAY_BINDING)                    \
  ONE(int, arrayBuffer, Int, GL_ARRAY_BUFFER_BINDING)                    \
  ONE(int, elementArrayBuffer, Int, GL_ELEMENT_ARRAY_BUFFER_BINDING)     \
  ONE(int, uniformBuffer, Int, GL_UNIFORM_BUFFER_BINDING)                \
  ONE(int, pixelPackBuffer, Int, GL_PIXEL_PACK_BUFFER_BINDING)           \
  ONE(int, pixelUnpackBuffer, Int, GL_PIXEL_UNPACK_BUFFER_BINDING)       \
  ONE(int, drawIndirectBuffer, Int, GL_DRAW_INDIRECT_BUFFER_BINDING)     \
  ONE(int, transformFeedbackBuffer, Int, GL_TRANSFORM_FEEDBACK_BUFFER_BINDING) \
  ONE(bool, blend, Enabled, GL_BLEND)                                    \
  ONE(int, blendEquationRgb, Int, GL_BLEND_EQUATION_RGB)                 \
  ONE(int, blendEquationAlpha, Int, GL_BLEND_EQUATION_ALPHA)             \
  ONE(int, blendSrcRgb, Int, GL_BLEND_SRC_RGB)                           \
  ONE(int, blendDstRgb, Int, GL_BLEND_DST_RGB)                           \
  ONE(int, blendSrcAlpha, Int, GL_BLEND_SRC_ALPHA)                       \
  ONE(int, blendDstAlpha, Int, GL_BLEND_DST_ALPHA)                       \
  MANY(float, blendColor, 4, Floats, GL_BLEND_COLOR)                     \
  ONE(bool, depthTest, Enabled, GL_DEPTH_TEST)                           \
  ONE(int, depthFunc, Int, GL_DEPTH_FUNC)                                \
  ONE(int, cullFaceMode, Int, GL_CULL_FACE_MODE)                         \
  ONE(int, frontFace, Int, GL_FRONT_FACE)                                \
  ONE(bool, stencilTest, Enabled, GL_STENCIL_TEST)                       \
  ONE(bool, scissorTest, Enabled, GL_SCISSOR_TEST)                       \
  ONE(bool, cullFace, Enabled, GL_CULL_FACE)                             \
  ONE(bool, framebufferSrgb, Enabled, GL_FRAMEBUFFER_SRGB)               \
  ONE(bool, multisample, Enabled, GL_MULTISAMPLE)                        \
  ONE(bool, rasterizerDiscard, Enabled, GL_RASTERIZER_DISCARD)           \
  ONE(bool, polygonOffsetFill, Enabled, GL_POLYGON_OFFSET_FILL)          \
  MANY(bool, colorMask, 4, Bools, GL_COLOR_WRITEMASK)                    \
  ONE(bool, depthMask, Bools, GL_DEPTH_WRITEMASK)                        \
  ONE(int, polygonMode, FirstOfTwo, GL_POLYGON_MODE)                     \
  ONE(int, drawFramebuffer, Int, GL_DRAW_FRAMEBUFFER_BINDING)            \
  ONE(int, readFramebuffer, Int, GL_READ_FRAMEBUFFER_BINDING)            \
  ONE(int, renderbuffer, Int, GL_RENDERBUFFER_BINDING)                   \
  ONE(int, drawBuffer0, Int, GL_DRAW_BUFFER0)                            \
  MANY(int, viewport, 4, Ints, GL_VIEWPORT)                              \
  MANY(int, scissorBox, 4, Ints, GL_SCISSOR_BOX)                         \
  ONE(int, packAlignment, Int, GL_PACK_ALIGNMENT)                        \
  ONE(int, unpackAlignment, Int, GL_UNPACK_ALIGNMENT)                    \
  ONE(int, packRowLength, Int, GL_PACK_ROW_LENGTH)                       \
  ONE(int, unpackRowLength, Int, GL_UNPACK_ROW_LENGTH)                   \
  MANY(float, clearColor, 4, Floats, GL_COLOR_CLEAR_VALUE)

// activeTextureUnit is 0 for GL_TEXTURE0; texture2D and sampler hold each unit's bindings.
struct GlState {
#define HOST_GL_STATE_ONE(type, field, how, name) type field = {};
#define HOST_GL_STATE_MANY(type, field, count, how, name) type field[count] = {};
  HOST_GL_STATE_FIELDS(HOST_GL_STATE_ONE, HOST_GL_STATE_MANY)
#undef HOST_GL_STATE_ONE
#undef HOST_GL_STATE_MANY
};
// The state the interface promises a plug-in on every call: `initial`, read on the context
// before the plug-in's first call, with the host's target bound for drawing and reading (its
// colour texture the draw buffer) and the viewport set to it, as a host has them for each
// call.
GlState stateForCall(GlState initial, const Framebuffer& target);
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
// GL objects by kind, for counting the live ones a plug-in made. Programs and shaders share
// one range of names.
#define HOST_GL_NAME_KINDS(KIND)                                            \
  KIND(Texture, "textures") KIND(Buffer, "buffers") KIND(Framebuffer, "framebuffers") \
  KIND(Renderbuffer, "renderbuffers") KIND(VertexArray, "vertex arrays")            \
  KIND(Sampler, "samplers") KIND(Program, "programs") KIND(Shader, "shaders")
enum GlNameKind : int {
#define HOST_GL_NAME_ENUM(kind, words) kGl##kind,
  HOST_GL_NAME_KINDS(HOST_GL_NAME_ENUM)
#undef HOST_GL_NAME_ENUM
  kGlNameKinds
};
const char* glNameKindWords(int kind);  // "textures", "vertex arrays", ...
// The next name of each kind the driver hands out (one object made and deleted to find it).
struct GlNameMarks {
  std::uint32_t next[kGlNameKinds] = {};
};
GlNameMarks nextGlNames();
// How many names of each kind between two readings are live: on a driver that hands out
// each name once (Mesa), the objects made between the readings and not deleted.
struct GlNameCounts {
  int live[kGlNameKinds] = {};
};
GlNameCounts liveGlNames(const GlNameMarks& from, const GlNameMarks& to);
// The next texture name the driver hands out (one texture is made and deleted to find it).
// Drivers that never reuse names show through it whether textures were made meanwhile.
std::uint32_t nextTextureName();
// How many of the names from..to-1 are live textures (Mesa hands out each name once, so a
// plug-in's textures lie between two readings of nextTextureName).
int liveTextureNames(std::uint32_t from, std::uint32_t to);
// The same for programs, whose names shaders share: a plug-in that deletes its shaders once
// linked leaves only its programs live between two readings of nextProgramName.
std::uint32_t nextProgramName();
int liveProgramNames(std::uint32_t from, std::uint32_t to);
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
  long long framesDriven = 0;  // frames driveFrame (session.h) processed since instantiate

  // Code 18 with (0, 0, width, height). False when the plug-in refused.
  bool instantiate(const PluginLibrary& library, int width, int height);
  std::uint32_t setFloat(std::uint32_t index, float value);
  // Text and file parameters: the plug-in copies the text during the call.
  std::uint32_t setText(std::uint32_t index, const std::string& text);
  float getFloat(std::uint32_t index) const;
  // Text and file parameters: code 9 hands out a pointer to the text.
  std::string getText(std::uint32_t index) const;
  std::string display(std::uint32_t index) const;
  // The name this instance shows (code 51); empty when the plug-in gives none.
  std::string displayName(std::uint32_t index) const;
  bool visible(std::uint32_t index) const;  // code 45, for this instance
  // An option parameter's names and values as this instance has them now (codes 31, 35 and
  // 36 with its handle), into p.options and p.optionValues; none when it does not answer.
  void readOptions(ParamInfo& p) const;
  // The parameter events waiting (code 46), taken from the plug-in: what it changed on
  // its own since the last call. Empty when none wait or it does not answer.
  std::vector<ParameterEvent> takeEvents();
  std::uint32_t setBeat(float bpm, float barPhase);
  std::uint32_t setTime(double seconds);
  // One element of a buffer parameter (code 37), an FFT parameter's band, say.
  std::uint32_t setElement(std::uint32_t index, std::uint32_t element, float value);
  // The sample rate of the sound the FFT parameters hear (code 40).
  std::uint32_t setSampleRate(std::uint32_t hertz);
  std::uint32_t resize(int width, int height);
  // Code 17 with one input texture into `target` (bound and viewport set first, as a
  // host does). Returns the plug-in's result.
  std::uint32_t process(const Texture& input, const Framebuffer& target);
  // The same with any number of inputs, in this order (none for a source).
  std::uint32_t process(const std::vector<const Texture*>& inputs, const Framebuffer& target);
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
// The PNG file's bytes, for a writer that checks its own writes; empty for an empty image.
std::string encodePng(const Image& image);
// The plug-in's thumbnail (code 42), top row first, straight alpha: asked for its size,
// then its words, each one pixel with red in the top byte. False with a reason when it has
// none or answers something unusable.
bool readThumbnail(const PluginLibrary& lib, Image& out, std::string& error);
// Whether the plug-in announces a thumbnail at all (code 42 asked for its size): a host that
// shows nothing for the many plug-ins without one can still report a malformed one.
bool hasThumbnail(const PluginLibrary& lib);
// Top-row-first <-> bottom-row-first.
Image flipRows(const Image& image);
// Colour channels multiplied by alpha (rounded), for upload as a host's premultiplied input.
Image premultiplied(const Image& image);
// A GL read-back (bottom row first, premultiplied) as a picture for a file: top row first,
// straight alpha.
Image straightFromReadback(const std::vector<std::uint8_t>& pixels, int width, int height);

}  // namespace host
