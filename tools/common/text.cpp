// Names made safe to print, and the nearest of several names.
#include "tools/common/text.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace tooltext {

namespace {

std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// `text` with control bytes and bytes that are not UTF-8 written as escapes; inside quotes
// (`quoted`) quotes and backslashes too, and line ends always, else line ends stay.
std::string escaped(const std::string& text, bool quoted) {
  std::string out;
  char escape[16];
  for (std::size_t i = 0; i < text.size();) {
    const auto c = static_cast<unsigned char>(text[i]);
    // The length of a well-formed UTF-8 sequence starting here, 0 when it is not one.
    std::size_t length = 0;
    std::uint32_t point = 0;
    if (c < 0x80) {
      length = 1;
      point = c;
    } else if (c >= 0xC2 && c <= 0xF4) {
      length = c < 0xE0 ? 2 : (c < 0xF0 ? 3 : 4);
      point = c & (0x3F >> (length - 1));
      for (std::size_t k = 1; k < length; ++k) {
        const auto next = i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0;
        if ((next & 0xC0) != 0x80) {
          length = 0;
          break;
        }
        point = (point << 6) | (next & 0x3F);
      }
      // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
      const std::uint32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
      if (length &&
          (point < least[length] || (point >= 0xD800 && point <= 0xDFFF) || point > 0x10FFFF)) {
        length = 0;
      }
    }
    if (length == 0) {
      std::snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
      ++i;
      continue;
    }
    if (quoted && (point == '"' || point == '\\')) {
      out += '\\';
      out += static_cast<char>(point);
    } else if (!quoted && (point == '\n' || point == '\t')) {
      out += static_cast<char>(point);
    } else if (point == '\n') {
      out += "\\n";
    } else if (point == '\t') {
      out += "\\t";
    } else if (point == '\r') {
      out += "\\r";
    } else if (point < 0x20 || point == 0x7F || (point >= 0x80 && point < 0xA0)) {
      // C0 and C1 controls, the second of which terminals also read as escapes.
      std::snprintf(escape, sizeof escape, point < 0x80 ? "\\x%02X" : "\\u%04X",
                    static_cast<unsigned>(point));
      out += escape;
    } else {
      out.append(text, i, length);
    }
    i += length;
  }
  return out;
}

}  // namespace

std::string quotedName(const std::string& text) { return "\"" + escaped(text, true) + "\""; }

std::string printable(const std::string& text) { return escaped(text, false); }

std::string pluginSays(const std::string& plugin, const std::string& message) {
  return quotedName(plugin) + " says: " + printable(message);
}

std::string didYouMean(const std::string& wanted, const std::vector<std::string>& names) {
  const std::string typed = lowerCase(trimmed(wanted));
  if (typed.empty()) return std::string();
  const std::string* best = nullptr;
  std::size_t bestDistance = 0;
  for (const std::string& name : names) {
    const std::string lowered = lowerCase(name);
    // What was typed inside a name counts as one letter away: "neon" -> "Neon Lines".
    std::size_t distance = editDistance(typed, lowered);
    if (lowered.find(typed) != std::string::npos) distance = lowered == typed ? 0 : 1;
    if (!best || distance < bestDistance) {
      best = &name;
      bestDistance = distance;
    }
  }
  // A third of the letters wrong at most, so that a guess is never a random name.
  if (!best || bestDistance == 0 || bestDistance > std::max<std::size_t>(1, typed.size() / 3)) {
    return std::string();
  }
  return " (did you mean " + quotedName(*best) + "?)";
}

}  // namespace tooltext
