// The two panels of the window: parameters on the left, built only from what the plug-in
// reports; the session (plug-in, input, size, view, transport, readouts, snapshot, record,
// messages) on the right. The view sits between them.
#include <imgui.h>
#include <imgui_internal.h>  // the hovered and active widget ids, for the report

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "app.h"
#include "host/tempo.h"
#include "tools/common/rules.h"
#include "tools/common/params.h"

namespace preview {

namespace {

// Draws the window's two fixed side panels each frame with Dear ImGui and returns whether anything
// drawn should make the frame be processed again. drawPanels draws the parameter panel against the
// left edge and the session panel against the right edge, then gives the strip between them to the
// view as app.viewArea. Widgets read and write App state directly, and plug-in edits go out
// through sendValue, sendText and resetParameter. Under --print-layout, tracked widgets print
// their rectangles through printLayout and note their ids and open popups in app.report.
// reportInterface turns the notes of the frame just drawn into hover, active, keys and popup
// lines, and then clears them, so it belongs after drawPanels.
constexpr float kParameterPanelWidth = 380.0f;
constexpr float kSessionPanelWidth = 330.0f;
constexpr float kFieldWidth = 190.0f;
const ImVec4 kErrorColor(1.0f, 0.35f, 0.3f, 1.0f);

// The corners are floats truncated to ints, and the size is truncated from their difference: min x
// 10.7 and max x 50.2 give x 10 and width 39.
Rect itemRect() {
  const ImVec2 min = ImGui::GetItemRectMin(), max = ImGui::GetItemRectMax();
  return Rect{static_cast<int>(min.x), static_cast<int>(min.y), static_cast<int>(max.x - min.x),
              static_cast<int>(max.y - min.y)};
}

// Notes the widget with `id` under `key`, so the report can name what the pointer is on.
void noteItem(App& app, const std::string& key, ImGuiID id) {
  // reportInterface matches these id and key pairs against ImGui's hovered and active ids, then
  // empties the list for the next frame.
  if (app.options.printLayout) app.report.items.emplace_back(id, key);
}

// The widget just drawn: its place printed and its id noted (--print-layout).
void track(App& app, const std::string& key) {
  // Without --print-layout, nothing is printed or noted, so tracking does no work in a normal run.
  if (!app.options.printLayout) return;
  printLayout(app, key, itemRect());
  noteItem(app, key, ImGui::GetItemID());
}

// A button that reports its press; `key` names its layout line when it has one.
bool button(App& app, const char* label, const std::string& key = std::string(),
            const ImVec2& size = ImVec2(0.0f, 0.0f)) {
  const bool pressed = ImGui::Button(label, size);
  // This has to run after the widget is drawn, because track reads the last item. An empty key
  // leaves the button untracked, but its press is still reported below.
  if (!key.empty()) track(app, key);
  if (pressed) reportApplied(app, std::string("button ") + label);
  return pressed;
}

// Inside an open combo: its popup counts as open once it is placed (the frame it appears
// in is drawn hidden, to measure it).
void notePopup(App& app, const std::string& name) {
  // IsWindowAppearing is true only on the popup's first frame, so the name is noted from its
  // second frame on. reportInterface compares these names from frame to frame to print opened and
  // closed.
  if (!ImGui::IsWindowAppearing()) app.report.popups.push_back(name);
}

// Both ends use the same test, so a parameter whose max is not above its min gets 0 to 1 as a
// whole range. For example, min 5 and max 5 give 0..1.
void rangeOf(const host::ParamInfo& p, float& lo, float& hi) {
  lo = p.max > p.min ? p.min : 0.0f;
  hi = p.max > p.min ? p.max : 1.0f;
}

// Returns true so that a case can set `changed` in the same statement that sends.
bool send(App& app, std::uint32_t index, float value) {
  sendValue(app, index, value);
  return true;
}

// The "layout param NAME" line of the control about to be drawn, and "layout label NAME"
// for the label beside it (a button carries its own inside).
void printControlLayout(App& app, const Control& control, const std::string& name,
                        const std::string& shownLabel) {
  // The widget does not exist yet, so its rectangle is taken from the cursor, the fixed field
  // width and one frame height.
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const int height = static_cast<int>(ImGui::GetFrameHeight());
  printLayout(app, "param " + name, Rect{static_cast<int>(at.x), static_cast<int>(at.y),
                                         static_cast<int>(kFieldWidth), height});
  // A button draws its label inside itself, so it gets no label line.
  if (control.kind == ControlKind::Button) return;
  // ImGui puts a label after the frame plus the inner spacing, and a checkbox frame is one frame
  // height wide. For example, cursor x 8, field 190 and spacing 4 put the label at x 202.
  const float box = control.kind == ControlKind::Checkbox ? ImGui::GetFrameHeight() : kFieldWidth;
  const float x = at.x + box + ImGui::GetStyle().ItemInnerSpacing.x;
  printLayout(app, "label " + name,
              Rect{static_cast<int>(x), static_cast<int>(at.y),
                   static_cast<int>(ImGui::CalcTextSize(shownLabel.c_str()).x), height});
}

// One control; true when it sent something to the plug-in.
bool drawControl(App& app, const Control& control) {
  Plugin& plugin = app.plugin;
  host::Instance& instance = plugin.instance;
  // A control can span several parameters, as the colour controls do. Its first index supplies the
  // name, range, label and id scope.
  const std::uint32_t first = control.indices.front();
  const host::ParamInfo& p = plugin.params[first];
  const std::string key = "param " + p.name;
  // Hidden controls print empty rectangles so a layout reader sees them leave. printLayout prints
  // only when a rectangle changes, so this prints once per hide.
  if (!controlVisible(control, plugin.views)) {
    printLayout(app, key, Rect{});  // hidden: no longer on the screen
    printLayout(app, "label " + p.name, Rect{});
    return false;
  }
  // The display name shows; the name keeps the widget's identity when the display changes.
  const std::string& shownLabel = plugin.views[first].label;
  // ImGui builds the id only from the text after "###", so when the plug-in changes the display
  // name, the widget and its active state carry over.
  const std::string labelWithId = shownLabel + "###" + control.label;
  const char* label = labelWithId.c_str();
  bool changed = false;
  // The first index scopes the id, which keeps controls with equal labels apart.
  ImGui::PushID(static_cast<int>(first));
  // Taken before the widget: an open combo's popup becomes the last item afterwards.
  const ImGuiID id = ImGui::GetID(label);
  if (app.options.printLayout) printControlLayout(app, control, p.name, shownLabel);
  ImGui::SetNextItemWidth(kFieldWidth);
  switch (control.kind) {
    case ControlKind::Slider: {
      float lo, hi;
      rangeOf(p, lo, hi);
      // The value is read from the instance every frame, so the slider follows events and resets
      // instead of keeping its own copy.
      float value = instance.getFloat(first);
      const std::string format = sliderFormat(instance.display(first));
      if (ImGui::SliderFloat(label, &value, lo, hi, format.c_str())) {
        changed = send(app, first, value);
      }
      break;
    }
    case ControlKind::Integer: {
      float lo, hi;
      rangeOf(p, lo, hi);
      // The value is rounded to the nearest integer, and the ends are pulled inward: lo 0.5 and hi
      // 3.7 allow 1 to 3.
      int value = static_cast<int>(std::lround(instance.getFloat(first)));
      if (ImGui::SliderInt(label, &value, static_cast<int>(std::ceil(lo)),
                           static_cast<int>(std::floor(hi)))) {
        changed = send(app, first, static_cast<float>(value));
      }
      break;
    }
    case ControlKind::Combo: {
      const float held = instance.getFloat(first);
      const std::size_t current = exactOption(p, held);  // none: the value is in no option
      // The preview words come from the held value, not from options[current], so something shows
      // even when the value matches no option.
      if (ImGui::BeginCombo(label, optionWords(p, held).c_str())) {
        notePopup(app, p.name);
        for (std::size_t k = 0; k < p.options.size(); ++k) {
          ImGui::PushID(static_cast<int>(k));
          if (ImGui::Selectable(p.options[k].c_str(), k == current)) {
            // The option's float from optionValues is sent, not its position in the list.
            changed = send(app, first, p.optionValues[k]);
          }
          ImGui::PopID();
          // This follows PopID and runs after the Selectable, so each option's own rectangle is
          // printed under "option NAME/OPTION".
          track(app, "option " + p.name + "/" + p.options[k]);
        }
        ImGui::EndCombo();
      }
      break;
    }
    case ControlKind::Checkbox: {
      // Values of 0.5 and above count as on: 0.4 shows unchecked and 0.6 checked. A click sends
      // exactly 1 or 0.
      bool on = instance.getFloat(first) >= 0.5f;
      if (ImGui::Checkbox(label, &on)) changed = send(app, first, on ? 1.0f : 0.0f);
      break;
    }
    case ControlKind::Button: {
      // 1 while held, 0 on release, as a host sends an event.
      ImGui::Button(label, ImVec2(kFieldWidth, 0.0f));
      // A click that starts and ends in one frame passes both tests, so 1 and then 0 are sent in
      // that order.
      if (ImGui::IsItemActivated()) changed = send(app, first, 1.0f);
      if (ImGui::IsItemDeactivated()) changed = send(app, first, 0.0f);
      break;
    }
    case ControlKind::Text: {
      char buffer[1024];
      // The text in textEdits is copied into the fixed buffer, and snprintf keeps at most 1023
      // characters of it.
      std::snprintf(buffer, sizeof buffer, "%s", plugin.textEdits[first].c_str());
      // A file parameter names its kinds of file where the field is empty, and in a tooltip.
      const std::string hint = extensionHint(plugin.views[first].extensions);
      if (ImGui::InputTextWithHint(label, hint.c_str(), buffer, sizeof buffer)) {
        // textEdits keeps the typed text between frames without sending it.
        plugin.textEdits[first] = buffer;
      }
      // The text goes to the plug-in only when the field loses focus after an edit, not on each
      // keystroke.
      if (ImGui::IsItemDeactivatedAfterEdit()) {
        sendText(app, first, plugin.textEdits[first]);
        changed = true;
      }
      if (!hint.empty() && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hint.c_str());
      break;
    }
    case ControlKind::ColorRgb:
    case ControlKind::ColorHsba: {
      // The array is zeroed and holds up to four channels. Three are filled for a colour without
      // alpha.
      float values[4] = {};
      for (std::size_t k = 0; k < control.indices.size(); ++k) {
        values[k] = instance.getFloat(control.indices[k]);
      }
      // With the HSV flags, the channels are taken and shown as hue, saturation and brightness
      // instead of red, green and blue.
      const ImGuiColorEditFlags hsv = control.kind == ControlKind::ColorHsba
                                          ? ImGuiColorEditFlags_InputHSV | ImGuiColorEditFlags_DisplayHSV
                                          : 0;
      const bool edited = control.indices.size() == 4
                              ? ImGui::ColorEdit4(label, values, hsv | ImGuiColorEditFlags_AlphaBar)
                              : ImGui::ColorEdit3(label, values, hsv);
      if (edited) {
        for (std::size_t k = 0; k < control.indices.size(); ++k) {
          // Each channel is clamped to 0..1 before sending, so 1.2 goes out as 1. `changed` is set
          // once, after the loop.
          send(app, control.indices[k], std::min(1.0f, std::max(0.0f, values[k])));
        }
        changed = true;
      }
      break;
    }
    case ControlKind::Unsupported:
      ImGui::TextDisabled("%s: a buffer parameter (not shown)", shownLabel.c_str());
      break;
  }
  // The id was taken before the widget, so hovering the control maps to "param NAME" even while
  // its combo popup is open.
  noteItem(app, key, id);
  if (control.kind != ControlKind::Unsupported && control.kind != ControlKind::Button) {
    // The reset button sits at a fixed x near the panel's right edge. Buttons and unsupported
    // parameters get none.
    ImGui::SameLine(kParameterPanelWidth - 34.0f);
    if (ImGui::SmallButton("R")) {
      reportApplied(app, "button reset " + p.name);
      // Every parameter of the control is reset, for example all the channels of a colour.
      for (std::uint32_t index : control.indices) resetParameter(app, index);
      changed = true;
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("reset %s", shownLabel.c_str());
  }
  ImGui::PopID();
  return changed;
}

bool drawParameterPanel(App& app, int windowHeight) {
  // The position and size are forced every frame: the panel is pinned at the top left, runs the
  // full window height and cannot be moved.
  ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(kParameterPanelWidth, static_cast<float>(windowHeight)));
  ImGui::Begin("Parameters", nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoCollapse);
  bool changed = false;
  Plugin& plugin = app.plugin;
  if (!plugin.ready()) {
    ImGui::TextWrapped("No plug-in is open. Name one in the session panel or drop its file "
                       "on the window.");
  } else {
    // The thumbnail is drawn only when it has a texture id, and the name group moves to its right.
    if (plugin.thumbnail.id) {
      // Half the size hosts show (160 x 120), upright: the texture's rows are bottom first.
      const host::Texture& t = plugin.thumbnail;
      // The UVs run from (0,1) to (1,0) to flip the rows. A 320x240 texture is drawn at 160x120.
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<std::intptr_t>(t.id)),
                   ImVec2(static_cast<float>(t.width) / 2.0f, static_cast<float>(t.height) / 2.0f),
                   ImVec2(0.0f, 1.0f), ImVec2(1.0f, 0.0f));
      track(app, "thumbnail");
      ImGui::SameLine();
    }
    ImGui::BeginGroup();
    ImGui::Text("%s", plugin.name.c_str());
    track(app, "plugin name");
    ImGui::TextDisabled("%s", host::pluginTypeName(plugin.type).c_str());
    ImGui::EndGroup();
    ImGui::SameLine();
    if (button(app, "Reset all")) {
      resetAll(app);
      changed = true;
    }
    // A group with an empty name shows its controls without a header. A collapsed header skips its
    // controls entirely.
    for (const ControlGroup& group : plugin.groups) {
      if (!group.name.empty() &&
          !ImGui::CollapsingHeader(group.name.c_str(), ImGuiTreeNodeFlags_DefaultOpen)) {
        continue;
      }
      // drawControl comes first in the `||`, so it is never skipped once `changed` is already
      // true.
      for (const Control& control : group.controls) changed = drawControl(app, control) || changed;
    }
  }
  ImGui::End();
  return changed;
}

// --print-layout: the lines drawn since `start`, the panel's width, as `key`.
void printLayoutSince(App& app, const std::string& key, const ImVec2& start) {
  // Without --print-layout, nothing is measured or printed.
  if (!app.options.printLayout) return;
  const ImVec2 end = ImGui::GetCursorScreenPos();
  Rect r;
  r.x = static_cast<int>(start.x);
  r.y = static_cast<int>(start.y);
  // The width is the content width still available, so the rectangle spans the panel rather than
  // the text.
  r.width = static_cast<int>(ImGui::GetContentRegionAvail().x);
  // The height is how far the cursor moved: a start at y 400 and an end at y 460 give 60.
  r.height = static_cast<int>(end.y - start.y);
  printLayout(app, key, r);
}

void drawMessages(App& app) {
  const ImVec2 start = ImGui::GetCursorScreenPos();
  // Error lines are drawn in kErrorColor. Both kinds wrap at the panel's width.
  for (const Messages::Line& line : app.messages.lines) {
    if (line.error) {
      ImGui::PushStyleColor(ImGuiCol_Text, kErrorColor);
      ImGui::TextWrapped("%s", line.text.c_str());
      ImGui::PopStyleColor();
    } else {
      ImGui::TextWrapped("%s", line.text.c_str());
    }
  }
  printLayoutSince(app, "messages", start);
}

// A text field with an Open button; true with the field's text when pressed (or Enter).
bool pathField(App& app, const std::string& id, std::string& text) {
  // Text longer than 4095 characters is cut when it is copied in.
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, "%s", text.c_str());
  ImGui::PushID(id.c_str());
  // 60 pixels are left free for the Open button on the same line.
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 60.0f);
  const bool entered =
      ImGui::InputText("##path", buffer, sizeof buffer, ImGuiInputTextFlags_EnterReturnsTrue);
  track(app, "field " + id);
  // Each frame whose text differs from the stored one reports the new text, so typing is reported
  // a character at a time.
  if (text != buffer) reportApplied(app, "field " + id + " " + buffer);
  text = buffer;
  ImGui::SameLine();
  const bool pressed = ImGui::Button("Open");
  track(app, "open " + id);
  if (pressed) reportApplied(app, "button open " + id);
  ImGui::PopID();
  // Enter or Open on an empty field returns false.
  return (entered || pressed) && !text.empty();
}

// The path field, the test card and the cameras for one input, with its size. True when
// it opened one (paused, the frame is then processed again).
bool drawInputChooser(App& app, Input& input, const char* title) {
  bool opened = false;
  // The input's name scopes the ids, so the first input and input B can use the same widget
  // labels.
  ImGui::PushID(input.name.c_str());
  ImGui::TextUnformatted(title);
  if (pathField(app, input.name, input.field)) {
    openInputFile(app, input, input.field);
    opened = true;
  }
  if (button(app, "Test card", "test card " + input.name)) {
    openInput(app, input, InputKind::TestCard, "");
    opened = true;
  }
  ImGui::SameLine();
  if (ImGui::BeginCombo("##camera", "Camera", ImGuiComboFlags_NoPreview)) {
    notePopup(app, "Camera " + input.name);
    // The device list is asked for again on every frame the popup is open, so a camera plugged in
    // meanwhile appears.
    app.cameras = cameraDevices();
    if (app.cameras.empty()) ImGui::TextDisabled("no camera found");
    for (const std::string& device : app.cameras) {
      if (ImGui::Selectable(device.c_str())) {
        openInput(app, input, InputKind::Camera, device);
        opened = true;
      }
    }
    ImGui::EndCombo();
  }
  ImGui::SameLine();
  ImGui::TextDisabled("%dx%d", input.texture.width, input.texture.height);
  ImGui::PopID();
  return opened;
}

// True when the frame should be processed again: a plug-in, an input or a preset was
// opened.
bool drawSessionPanel(App& app, int windowWidth, int windowHeight) {
  bool changed = false;
  // The panel is pinned to the right edge: a window 1280 wide places it at x 950.
  ImGui::SetNextWindowPos(ImVec2(static_cast<float>(windowWidth) - kSessionPanelWidth, 0.0f));
  ImGui::SetNextWindowSize(ImVec2(kSessionPanelWidth, static_cast<float>(windowHeight)));
  ImGui::Begin("Session", nullptr,
               ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoResize |
                   ImGuiWindowFlags_NoCollapse);

  ImGui::TextUnformatted("Plug-in file");
  if (pathField(app, "plugin", app.pluginField)) changed = openPlugin(app, app.pluginField);
  const Plugin& plugin = app.plugin;
  // The crash line is shown in red and printed as "crash". Whether restoredValues is empty picks
  // the hint below it.
  if (!app.crashLine.empty()) {
    const ImVec2 start = ImGui::GetCursorScreenPos();
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorColor);
    ImGui::TextWrapped("Crashed: %s", app.crashLine.c_str());
    ImGui::PopStyleColor();
    printLayoutSince(app, "crash", start);
    ImGui::TextDisabled("%s", app.restoredValues.empty() ? "Open loads it again."
                                                         : "Open loads it again with its values.");
  }
  if (plugin.ready()) {
    ImGui::TextDisabled("%s  id %s, %s", plugin.name.c_str(), plugin.identifier.c_str(),
                        host::pluginTypeName(plugin.type).c_str());
  }

  ImGui::Separator();
  changed = drawInputChooser(app, app.input, "Input: picture, video or camera") || changed;
  // A source wants no input, so it gets a note. A mixer wants two, so a second chooser follows.
  if (plugin.ready() && plugin.inputsWanted == 0) {
    ImGui::TextDisabled("not used: a source makes its own picture");
  }
  if (plugin.ready() && plugin.inputsWanted == 2) {
    changed = drawInputChooser(app, app.inputB, "Input B of the mixer: picture, video or camera") ||
              changed;
  }

  ImGui::Separator();
  // Two ints, an "x" and the terminator fit in 24 bytes, within the 32 given.
  char current[32];
  std::snprintf(current, sizeof current, "%dx%d", app.width, app.height);
  ImGui::SetNextItemWidth(120.0f);
  if (ImGui::BeginCombo("Size", current)) {
    notePopup(app, "Size");
    for (const Size& size : compositionSizes()) {
      // The current size is highlighted only when both sides match the composition.
      if (ImGui::Selectable(size.label, size.width == app.width && size.height == app.height)) {
        setComposition(app, size.width, size.height);
      }
    }
    ImGui::EndCombo();
  }
  ImGui::SetNextItemWidth(120.0f);
  // Edits go into customSize but are applied only when Custom size is pressed.
  ImGui::InputInt2("##custom", app.customSize);
  ImGui::SameLine();
  if (button(app, "Custom size")) {
    const int w = app.customSize[0], h = app.customSize[1];
    // Both sides must be between 1 and kMaxSide. For example, 0x600 gives an error message and
    // leaves the composition as it was.
    if (w < 1 || h < 1 || w > toolrules::kMaxSide || h > toolrules::kMaxSide) {
      app.messages.error("a custom size is 1 to " + std::to_string(toolrules::kMaxSide) +
                         " pixels on each side");
    } else {
      setComposition(app, w, h);
    }
  }
  // The checkbox is tracked whether or not it was clicked, and a click is reported with its new
  // state.
  const bool sideBySideClicked = ImGui::Checkbox("Input | output", &app.sideBySide);
  track(app, "checkbox Input | output");
  if (sideBySideClicked) {
    reportApplied(app, std::string("checkbox Input | output ") + (app.sideBySide ? "on" : "off"));
  }
  ImGui::SameLine();
  if (ImGui::Checkbox("At most 1:1", &app.actualSize)) {
    reportApplied(app, std::string("checkbox At most 1:1 ") + (app.actualSize ? "on" : "off"));
  }

  ImGui::Separator();
  // The label switches between Pause and Play, and the fixed width of 60 keeps Step in place when
  // it does.
  if (button(app, app.playing ? "Pause" : "Play", std::string(), ImVec2(60.0f, 0.0f))) {
    app.playing = !app.playing;
  }
  ImGui::SameLine();
  if (button(app, "Step")) app.stepRequested = true;
  ImGui::SameLine();
  // A positive fixed step from the options is shown. Otherwise the clock is real time.
  if (app.options.fixedStep > 0.0) {
    ImGui::Text("fixed step %.4g s", app.options.fixedStep);
  } else {
    ImGui::TextDisabled("real time");
  }
  // The drag edits a float copy limited to 20..400 and writes it back into app.bpm only when it
  // changes.
  float bpm = static_cast<float>(app.bpm);
  ImGui::SetNextItemWidth(100.0f);
  if (ImGui::DragFloat("BPM", &bpm, 0.1f, 20.0f, 400.0f, "%.1f")) {
    app.bpm = bpm;
    char text[32];
    std::snprintf(text, sizeof text, "bpm %g", app.bpm);
    reportApplied(app, text);
  }
  ImGui::SameLine();
  if (button(app, "Tap")) {
    const double tapped = app.tapTempo.tap(ImGui::GetTime());
    // Tapped tempos outside 20 to 400 leave the BPM as it was.
    if (tapped >= 20.0 && tapped <= 400.0) app.bpm = tapped;
  }
  const float phase = host::barPhase(app.hostSeconds, app.bpm);
  char beat[32];
  // The beat is the quarter of the bar that the phase falls in, plus one: phase 0.6 gives 0.6 × 4
  // = 2.4, truncated to 2, so beat 3.
  std::snprintf(beat, sizeof beat, "beat %d of 4", static_cast<int>(phase * 4.0f) + 1);
  ImGui::ProgressBar(phase, ImVec2(-1.0f, 0.0f), beat);

  ImGui::Separator();
  const Readouts& r = app.readouts;
  ImGui::Text("%.1f frames per second", r.framesPerSecond);
  // A negative GPU time means none was measured, so only the CPU time shows.
  if (r.gpuMs >= 0.0) {
    ImGui::Text("plug-in GPU %.2f ms, CPU %.2f ms", r.gpuMs, r.cpuMs);
  } else {
    ImGui::Text("plug-in CPU %.2f ms", r.cpuMs);
  }
  ImGui::TextWrapped("%s", r.renderer.c_str());
  // The unit is singular only for exactly one frame.
  ImGui::Text("%lld frame%s processed", app.framesProcessed, app.framesProcessed == 1 ? "" : "s");

  ImGui::Separator();
  if (button(app, "Snapshot", "snapshot")) saveSnapshot(app);
  ImGui::SameLine();
  if (app.recording.active) {
    char progress[48];
    std::snprintf(progress, sizeof progress, "%d / %d", app.recording.framesWritten,
                  app.recording.framesWanted);
    if (button(app, "Stop")) stopRecording(app);
    ImGui::SameLine();
    ImGui::ProgressBar(static_cast<float>(app.recording.framesWritten) /
                           static_cast<float>(std::max(1, app.recording.framesWanted)),
                       ImVec2(-1.0f, 0.0f), progress);
  } else {
    if (button(app, "Record", "record")) startRecording(app);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(80.0f);
    ImGui::InputInt("seconds", &app.recordSeconds);
    // The seconds are clamped after each edit: 0 becomes 1 and 5000 becomes 3600.
    app.recordSeconds = std::min(3600, std::max(1, app.recordSeconds));
  }

  ImGui::Separator();
  ImGui::TextUnformatted("Preset file (JSON, values by name)");
  // The id scope keeps this "##path" field apart from other widgets with the same label.
  ImGui::PushID("preset");
  char buffer[4096];
  std::snprintf(buffer, sizeof buffer, "%s", app.presetField.c_str());
  ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
  ImGui::InputText("##path", buffer, sizeof buffer);
  track(app, "field preset");
  if (app.presetField != buffer) reportApplied(app, std::string("field preset ") + buffer);
  app.presetField = buffer;
  // With an empty field, the press is still reported by button, but nothing is saved or loaded.
  if (button(app, "Save preset", "save preset") && !app.presetField.empty()) {
    savePresetFile(app, app.presetField);
  }
  ImGui::SameLine();
  if (button(app, "Load preset", "load preset") && !app.presetField.empty()) {
    loadPresetFile(app, app.presetField);
    // Loading changes values, so the frame is processed again.
    changed = true;
  }
  ImGui::PopID();

  ImGui::Separator();
  // The messages come last, below everything else in the panel.
  drawMessages(app);
  ImGui::End();
  return changed;
}

}  // namespace

void printLayout(App& app, const std::string& key, const Rect& rect) {
  char line[64];
  std::snprintf(line, sizeof line, "%d %d %d %d", rect.x, rect.y, rect.width, rect.height);
  // The map keeps the last line printed for each key. A key seen for the first time gets a new
  // entry that differs from any rectangle's text, so it always prints once.
  std::string& last = app.printedLayout[key];
  if (last == line) return;
  last = line;
  std::printf("layout %s %s\n", key.c_str(), line);
  // Each line is flushed at once, so a process reading standard output sees it without waiting.
  std::fflush(stdout);
}

namespace {

// The keys held down as "ctrl+shift+a", or "-".
std::string heldKeys() {
  const ImGuiIO& io = ImGui::GetIO();
  std::string keys;
  // Modifiers come first, each followed by "+", then the held letters in lowercase with nothing
  // between them. Ctrl with A and B gives "ctrl+ab".
  if (io.KeyCtrl) keys += "ctrl+";
  if (io.KeyShift) keys += "shift+";
  if (io.KeyAlt) keys += "alt+";
  // The GLFW backend indexes KeysDown by GLFW key codes, where letters are their ASCII capitals.
  for (int letter = 'A'; letter <= 'Z'; ++letter) {
    if (io.KeysDown[letter]) keys += static_cast<char>(letter - 'A' + 'a');
  }
  if (keys.empty()) return "-";
  // With only modifiers held, the trailing "+" is dropped: "ctrl+" becomes "ctrl".
  if (keys.back() == '+') keys.pop_back();
  return keys;
}

void reportChange(const char* what, std::string& last, const std::string& now) {
  // A line is printed only when the value differs from the last one printed for this kind.
  if (now == last) return;
  last = now;
  std::printf("%s %s\n", what, now.c_str());
  std::fflush(stdout);
}

}  // namespace

void reportInterface(App& app) {
  Report& r = app.report;
  // Without --print-layout, nothing is compared or printed, and the notes stay untouched.
  if (!app.options.printLayout) return;
  // A popup noted this frame but not last frame has opened. The second loop finds the reverse
  // case, a closed popup.
  for (const std::string& name : r.popups) {
    if (std::find(r.reportedPopups.begin(), r.reportedPopups.end(), name) == r.reportedPopups.end()) {
      reportApplied(app, "popup " + name + " opened");
    }
  }
  for (const std::string& name : r.reportedPopups) {
    if (std::find(r.popups.begin(), r.popups.end(), name) == r.popups.end()) {
      reportApplied(app, "popup " + name + " closed");
    }
  }
  // After the swap, this frame's popups become the ones reported, and the emptied list collects
  // the next frame's.
  r.reportedPopups.swap(r.popups);
  r.popups.clear();
  // Id 0, meaning no widget, and ids that were never noted both give "-". For a repeated id, the
  // first noted key wins.
  const auto keyOf = [&r](ImGuiID id) {
    for (const auto& item : r.items) {
      if (id != 0 && item.first == id) return item.second;
    }
    return std::string("-");
  };
  // GImGui is ImGui's internal context, which holds the hovered and active ids.
  reportChange("hover", r.hovered, keyOf(GImGui->HoveredId));
  reportChange("active", r.active, keyOf(GImGui->ActiveId));
  reportChange("keys", r.keys, heldKeys());
  // The items are cleared so the next frame notes only what it draws.
  r.items.clear();
}

bool drawPanels(App& app, int windowWidth, int windowHeight) {
  bool changed = drawParameterPanel(app, windowHeight);
  // Both panels are drawn every frame, because drawSessionPanel comes first in the `||`.
  changed = drawSessionPanel(app, windowWidth, windowHeight) || changed;
  app.viewArea.x = static_cast<int>(kParameterPanelWidth);
  app.viewArea.y = 0;
  // The view is the width between the panels: 1280 − 380 − 330 = 570. The result is clamped at 0
  // for narrow windows.
  app.viewArea.width =
      std::max(0, windowWidth - static_cast<int>(kParameterPanelWidth + kSessionPanelWidth));
  app.viewArea.height = windowHeight;
  return changed;
}

}  // namespace preview
