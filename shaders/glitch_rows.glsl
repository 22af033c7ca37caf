
// ---- glitch rows ----
// Glitch rows (Glitch Scan): the hash of a row is drawn anew kGlitchRate times a second,
// and a row whose hash reaches kGlitchRowShare jumps by up to half of kGlitchJump line
// spacings either way for that tick. The sample pass moves the row; the draw pass uses
// the same hash to find the rows that may have jumped near a pixel.
const float kGlitchRate = 12.0;
const float kGlitchRowShare = 0.92;
const float kGlitchJump = 6.0;
const float kGlitchRowDecorrelate = 7.0;  // a second hash of the row, for the jump

float glitchTick(float time) { return floor(time * kGlitchRate); }

float glitchRowHash(float row, float time) { return hash12(vec2(row, glitchTick(time))); }

float glitchRowJump(float row, float time, float glitch) {
    return (hash12(vec2(row * kGlitchRowDecorrelate, glitchTick(time))) - 0.5) * kGlitchJump
           * glitch;
}
// ---- end glitch rows ----
