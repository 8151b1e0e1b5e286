// Synthesises Padlark's sound effects and music loops into 16-bit mono WAV
// files at 22050 Hz. Everything is computed from fixed seeds, so running the
// tool again writes the same bytes.
//
//   sound_synth [OUTPUT_DIR]     (default: assets/Sounds)
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Builds each sound as a buffer of doubles, then rounds it into a WAV file. Instrument functions
// return one note as its own buffer, the sound functions lay such notes on a timeline with
// mix_into, and the effects work on the whole buffer in place. Levels may run past 1 until
// normalise, the last step of each sound, sets the peak. Loops take their own path: wrap_to fixes
// the length first, then reverb and DC filter go round twice, and no edge fade is used, since it
// would leave a dip at the seam. Noise sources and filters are locals, so no sound depends on
// another having run.
constexpr int kRate = 22050;
constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2.0 * kPi;
// Partials above this would fold back below the Nyquist frequency as harsh tones.
constexpr double kMaxPartialHz = 0.45 * kRate;

using Buffer = std::vector<double>;

// ---------------------------------------------------------------- helpers

struct Noise {  // small deterministic white-noise source
    std::uint32_t state;
    // Zero would stay zero through every shift and xor, so it is replaced by 1.
    explicit Noise(std::uint32_t seed) : state(seed ? seed : 1u) {}
    // Xorshift: a nonzero state never becomes zero. Dividing by 2^32 - 1 gives results from just
    // above -1 up to 1 itself.
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return (state / 4294967295.0) * 2.0 - 1.0;
    }
    // Each call draws once and moves the state on, so adding or reordering draws changes all later
    // values from the same source.
    double uniform(double lo, double hi) { return lo + (next() * 0.5 + 0.5) * (hi - lo); }
};

// Note 69 is 440 Hz and 12 notes double it, so 81 gives 880 Hz. Fractions are fine; sound_game_won
// passes random ones.
double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

int samples(double seconds) { return static_cast<int>(std::lround(seconds * kRate)); }

// Attack-decay envelope: linear attack, exponential decay with time constant `decay`.
double env_ad(double t, double attack, double decay) {
    if (t < 0) return 0;
    // Reached only with t >= 0, so t < attack implies attack > 0 and the division is sound.
    if (t < attack) return t / attack;
    // Falls to 0.37 one decay time after the peak but never to zero; the end of the buffer cuts
    // off what is left.
    return std::exp(-(t - attack) / decay);
}

// Attack-sustain-release window over a note of length `len`.
double env_asr(double t, double len, double attack, double release) {
    // The note is heard for len + release seconds, so a caller's buffer must be at least that long
    // to hold the whole release.
    if (t < 0 || t > len + release) return 0;
    double a = t < attack ? t / attack : 1.0;
    double r = t > len ? 1.0 - (t - len) / release : 1.0;
    // Multiplying the two ramps keeps a note shorter than its attack free of jumps: it starts to
    // fall from the level it had reached.
    return std::max(0.0, a * r);
}

// Grows dst when the source reaches past its end and never shrinks it, so notes can be laid on an
// empty buffer. The time must not be negative, and src must be a different buffer, because the
// resize would change both.
void mix_into(Buffer& dst, const Buffer& src, double at_seconds, double gain = 1.0) {
    const int off = samples(at_seconds);
    if (dst.size() < off + src.size()) dst.resize(off + src.size(), 0.0);
    for (std::size_t i = 0; i < src.size(); ++i) dst[off + i] += src[i] * gain;
}

// One-pole low-pass with a cutoff that may change per sample.
struct LowPass {
    double y = 0;
    double step(double x, double cutoff_hz) {
        // The factor stays between 0 and 1 for any positive cutoff, so the filter cannot run away:
        // 3000 Hz gives about 0.57. The state y carries over between calls, so each signal needs
        // its own filter.
        const double a = 1.0 - std::exp(-kTwoPi * cutoff_hz / kRate);
        y += a * (x - y);
        return y;
    }
};

// Two-pole resonant band-pass (state-variable filter).
struct BandPass {
    double low = 0, band = 0;
    double step(double x, double centre_hz, double q) {
        // This filter form turns unstable when f grows too large, so the centre is capped at 0.2 *
        // 22050 = 4410 Hz, which holds f below 1.18.
        const double f = 2.0 * std::sin(kPi * std::min(centre_hz, kRate * 0.2) / kRate);
        const double high = x - low - band / q;
        band += f * high;
        // Uses the band value just updated; taking the old one would give a different and less
        // stable filter.
        low += f * band;
        return band;
    }
};

// Small Schroeder reverb: four combs in parallel, two all-passes in series.
struct Reverb {
    struct Comb {
        Buffer line;
        std::size_t pos = 0;
        double feedback, damp, store = 0;
        Comb(int len, double fb, double d) : line(len, 0.0), feedback(fb), damp(d) {}
        // Reads the slot before overwriting it, so the delay is exactly the line's length. The
        // feedback passes through a one-pole low-pass in store, which makes high tones die sooner,
        // and the gain below 1 lets the echoes fade.
        double step(double x) {
            double out = line[pos];
            store = out * (1 - damp) + store * damp;
            line[pos] = x + store * feedback;
            pos = (pos + 1) % line.size();
            return out;
        }
    };
    struct AllPass {
        Buffer line;
        std::size_t pos = 0;
        explicit AllPass(int len) : line(len, 0.0) {}
        // The stored sample comes back one line length later and half of it is fed in again, so
        // repeats shrink as 1, 0.5, 0.25.
        double step(double x) {
            double buf = line[pos];
            double out = -x + buf;
            line[pos] = x + buf * 0.5;
            pos = (pos + 1) % line.size();
            return out;
        }
    };
    // Unequal lengths keep the echoes from falling together. Integer division drops the half, so
    // the combs are 558, 594, 638 and 678 samples, about 25 to 31 ms.
    std::vector<Comb> combs{{1116 / 2, 0.80, 0.3}, {1188 / 2, 0.79, 0.3}, {1277 / 2, 0.78, 0.3}, {1356 / 2, 0.77, 0.3}};
    std::vector<AllPass> passes{AllPass(556 / 2), AllPass(441 / 2)};
    double step(double x) {
        double s = 0;
        for (auto& c : combs) s += c.step(x);
        // Averages the four combs, so their sum does not raise the level fed to the all-passes.
        s *= 0.25;
        for (auto& a : passes) s = a.step(s);
        return s;
    }
};

void add_reverb(Buffer& b, double wet, double tail_seconds) {
    // The silence must be there before the loop runs: the reverb rings on into it, and without it
    // the tail would be cut at the last dry sample.
    b.resize(b.size() + samples(tail_seconds), 0.0);
    Reverb r;
    for (auto& x : b) x = x + wet * r.step(x);
}

// Reverb for a loop: run the loop through twice and keep the second pass, so the
// tail of the end rings into the start and the file loops without a seam.
void add_loop_reverb(Buffer& b, double wet) {
    // One reverb serves both passes. Its delay lines still hold the end of the loop when the
    // second pass begins.
    Reverb r;
    Buffer out(b.size());
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < b.size(); ++i) {
            // b stays untouched until both passes are done; writing the result back here would
            // send already reverberated sound through again.
            double y = b[i] + wet * r.step(b[i]);
            if (pass == 1) out[i] = y;
        }
    b = std::move(out);
}

// DC blocker for a loop, run twice so its state is settled at the seam.
void remove_dc_loop(Buffer& b) {
    double x1 = 0, y1 = 0;
    Buffer out(b.size());
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < b.size(); ++i) {
            // A constant input cancels in b[i] - x1, and what is left shrinks by 0.999 per sample.
            // Over a first pass of some 260000 samples the start-up error vanishes.
            const double y = b[i] - x1 + 0.999 * y1;
            x1 = b[i];
            y1 = y;
            if (pass == 1) out[i] = y;
        }
    b = std::move(out);
}

// Fold anything past `length` back onto the start (for loops).
void wrap_to(Buffer& b, std::size_t length) {
    if (b.size() <= length) {
        b.resize(length, 0.0);
        return;
    }
    // With length 1000, sample 1005 is added to sample 5. The remainder also handles a tail longer
    // than the loop itself; length must not be zero here.
    for (std::size_t i = length; i < b.size(); ++i) b[i % length] += b[i];
    b.resize(length);
}

void normalise(Buffer& b, double peak) {
    double m = 0;
    for (double x : b) m = std::max(m, std::abs(x));
    // An empty or silent buffer is left as it is, which also avoids dividing by zero.
    if (m <= 0) return;
    // The loudest sample lands exactly on peak, while one at half of it rises to about 0.64 of
    // peak. Zero stays zero, so earlier fades still end in silence.
    for (auto& x : b) x = std::tanh(1.2 * x / m) / std::tanh(1.2) * peak;  // gentle soft limit
}

void fade_edges(Buffer& b, double in_s, double out_s) {
    // Both ramps are clamped to the buffer. A count of zero skips its loop, so there is no
    // division by zero.
    const int ni = std::min<int>(samples(in_s), static_cast<int>(b.size()));
    const int no = std::min<int>(samples(out_s), static_cast<int>(b.size()));
    for (int i = 0; i < ni; ++i) b[i] *= static_cast<double>(i) / ni;
    // Counts from the end backwards, so the very last sample is multiplied by 0.
    for (int i = 0; i < no; ++i) b[b.size() - 1 - i] *= static_cast<double>(i) / no;
}

bool write_wav(const std::filesystem::path& file, const Buffer& b) {
    std::ofstream out(file, std::ios::binary);
    if (!out) return false;
    // Writes the value as it lies in memory. WAV fields are little-endian, so this relies on a
    // little-endian host.
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(b.size() * 2);
    out.write("RIFF", 4);
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36.
    u32(36 + data_bytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);  // PCM
    u16(1);  // mono
    u32(kRate);
    // Bytes per second, 44100, followed by bytes per sample frame and bits per sample. All three
    // must change together with the sample format.
    u32(kRate * 2);
    u16(2);
    u16(16);
    out.write("data", 4);
    u32(data_bytes);
    for (double x : b) {
        // The clamp keeps the cast in range: 1.0 becomes 32767 and -1.0 becomes -32767.
        const auto s = static_cast<std::int16_t>(std::lround(std::clamp(x, -1.0, 1.0) * 32767.0));
        u16(static_cast<std::uint16_t>(s));
    }
    return static_cast<bool>(out);
}

// ---------------------------------------------------------------- instruments

// Wooden mallet: fundamental plus the bright, quickly dying partials of a marimba bar.
Buffer mallet(double hz, double len, double vel = 1.0) {
    Buffer b(samples(len + 0.6));
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        // Only the fundamental's decay depends on the note length. The highest partial is left out
        // for notes above about 1078 Hz, where 9.2 times the pitch passes the limit.
        double v = std::sin(kTwoPi * hz * t) * env_ad(t, 0.004, 0.32 + 0.1 * len) +
                   0.35 * std::sin(kTwoPi * hz * 3.93 * t) * env_ad(t, 0.002, 0.05) +
                   (hz * 9.2 < kMaxPartialHz ? 0.12 * std::sin(kTwoPi * hz * 9.2 * t) * env_ad(t, 0.001, 0.015) : 0.0);
        b[i] = v * vel;
    }
    return b;
}

// Bell: inharmonic partials with long decays.
Buffer bell(double hz, double decay, double vel = 1.0) {
    const double ratios[] = {1.0, 2.0, 2.76, 5.40, 8.93};
    const double amps[] = {1.0, 0.45, 0.35, 0.18, 0.08};
    // Four decay times bring the fundamental down to about 0.018 before the buffer ends.
    Buffer b(samples(decay * 4.0));
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate, v = 0;
        // Higher partials die sooner: with decay 0.5 the first has 0.5 s and the last 0.5 / 3.8 =
        // 0.13 s. At 2093 Hz the fourth would lie at 11302 Hz and is skipped.
        for (int k = 0; k < 5; ++k)
            if (hz * ratios[k] < kMaxPartialHz) v += amps[k] * std::sin(kTwoPi * hz * ratios[k] * t) * env_ad(t, 0.002, decay / (1 + k * 0.7));
        // The amplitudes add up to 2.06, so halving keeps a bell near 1 at full velocity.
        b[i] = v * vel * 0.5;
    }
    return b;
}

// Plucked string (Karplus-Strong).
Buffer pluck(double hz, double len, double vel, std::uint32_t seed, double brightness = 0.5) {
    Noise n(seed);
    // The line holds one period of the string, so its length sets the pitch: 147 Hz gives 150
    // samples. The minimum of 2 keeps the line from being empty for extreme pitches.
    const int period = std::max(2, static_cast<int>(std::lround(kRate / hz)));
    Buffer line(period);
    LowPass lp;
    for (auto& x : line) x = lp.step(n.next(), 1500 + 4000 * brightness);
    double mean = 0;
    for (double x : line) mean += x;
    mean /= line.size();
    for (auto& x : line) x -= mean;  // no offset: it would linger as a DC shift
    Buffer b(samples(len + 0.3));
    std::size_t pos = 0;
    double prev = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double cur = line[pos];
        double t = static_cast<double>(i) / kRate;
        // The string starts as noise at full strength, so a 3 ms ramp takes the click off its
        // start.
        const double attack = std::min(1.0, t / 0.003);
        b[i] = cur * vel * attack * (t > len ? std::max(0.0, 1 - (t - len) / 0.3) : 1.0);
        // Averaging neighbours on every round wears down high partials first, as on a real string,
        // and 0.996 makes the rest fade too. The sample is played before it is replaced.
        line[pos] = 0.996 * 0.5 * (cur + prev);
        prev = cur;
        pos = (pos + 1) % period;
    }
    return b;
}

// Soft pad: detuned sines and triangles with a slow swell.
Buffer pad_chord(const std::vector<double>& notes, double len, double vel) {
    Buffer b(samples(len + 0.8));
    for (double note : notes) {
        const double hz = midi_hz(note);
        for (std::size_t i = 0; i < b.size(); ++i) {
            double t = static_cast<double>(i) / kRate;
            // asin(sin(x)) is a triangle wave, and 2 / pi scales it to the range -1 to 1. The
            // 1.003 detuning beats slowly against the sine, about 0.8 times a second at middle C.
            double tri = 2.0 / kPi * std::asin(std::sin(kTwoPi * hz * 1.003 * t));
            double v = 0.6 * std::sin(kTwoPi * hz * t) + 0.25 * tri + 0.15 * std::sin(kTwoPi * hz * 2.0 * t);
            // Dividing by the number of notes keeps the level alike for chords of three and four.
            // The 0.8 s release matches the extra buffer length.
            b[i] += v * env_asr(t, len, 0.6, 0.8) * vel / notes.size();
        }
    }
    return b;
}

Buffer bass(double hz, double len, double vel) {
    Buffer b(samples(len + 0.2));
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double v = std::sin(kTwoPi * hz * t) + 0.25 * std::sin(kTwoPi * hz * 2 * t);
        // The first envelope shapes the pluck, the second ends the note at len whatever is still
        // ringing.
        b[i] = v * env_ad(t, 0.01, 0.35) * env_asr(t, len, 0.005, 0.15) * vel;
    }
    return b;
}

Buffer shaker(double vel, std::uint32_t seed) {
    Noise n(seed);
    Buffer b(samples(0.06));
    double prev = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double x = n.next();
        double hp = x - prev;  // crude high-pass keeps it airy
        prev = x;
        b[i] = hp * env_ad(t, 0.003, 0.015) * vel;
    }
    return b;
}

// A rising sine blip: water drops and bubbles.
Buffer drop(double from_hz, double to_hz, double sweep, double len, double vel) {
    Buffer b(samples(len));
    double phase = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        // The glide is over after sweep seconds, and the pitch then holds at to_hz.
        double k = std::min(1.0, t / sweep);
        // Glides by equal ratios, not equal steps: halfway from 620 to 1500 Hz lies 964 Hz. Both
        // pitches must be positive, and the glide may also fall.
        double hz = from_hz * std::pow(to_hz / from_hz, k);
        // The phase is summed sample by sample because the pitch moves; sin(2 * pi * hz * t) with
        // a changing hz would sweep through wrong pitches.
        phase += kTwoPi * hz / kRate;
        b[i] = std::sin(phase) * env_ad(t, 0.003, len * 0.35) * vel;
    }
    return b;
}

// ---------------------------------------------------------------- sounds

Buffer sound_slide() {
    Buffer b(samples(0.55));
    Noise n(11);
    BandPass bp;
    LowPass lp;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        // The centre climbs from 500 to 1900 Hz at 0.25 s and is back at 500 from 0.5 s, when the
        // envelope below has also closed.
        double centre = 500 + 1400 * std::sin(kPi * std::min(1.0, t / 0.5));
        double swish = bp.step(n.next(), centre, 2.5) * env_asr(t, 0.3, 0.12, 0.2);
        b[i] = 0.8 * lp.step(swish, 3000);
    }
    mix_into(b, drop(240, 170, 0.3, 0.35, 0.35), 0.0);
    fade_edges(b, 0.005, 0.03);
    normalise(b, 0.6);
    return b;
}

Buffer sound_jump() {
    Buffer b(samples(0.42));
    double phase = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        // Rises from 260 to 820 Hz in 0.16 s, then falls in a straight line to 560 Hz at 0.42 s.
        // Both branches give 820 at the change, so the pitch does not jump.
        double hz = t < 0.16 ? 260 * std::pow(820.0 / 260.0, t / 0.16) : 820 - 260 * (t - 0.16) / 0.26;
        hz *= 1.0 + 0.02 * std::sin(kTwoPi * 18 * t);
        phase += kTwoPi * hz / kRate;
        double v = std::sin(phase) + 0.3 * std::sin(2 * phase) + 0.1 * std::sin(3 * phase);
        b[i] = v * env_ad(t, 0.01, 0.14);
    }
    Noise n(5);
    LowPass lp;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        b[i] += 0.25 * lp.step(n.next(), 2500) * env_ad(t, 0.02, 0.06);
    }
    // Lengthens the buffer, so it must come before fade_edges; otherwise the fade would sit in the
    // middle and the new end would stay unfaded.
    add_reverb(b, 0.15, 0.2);
    fade_edges(b, 0.003, 0.05);
    normalise(b, 0.7);
    return b;
}

Buffer sound_drown_splash() {
    Buffer b(samples(1.1));
    Noise n(23);
    LowPass lp, lp2;
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        double cutoff = 600 + 4200 * std::exp(-t / 0.12);
        // Two low-passes in a row cut the highs more steeply than one, and the sinking cutoff
        // dulls the splash from about 4800 Hz towards 600.
        double x = lp2.step(lp.step(n.next(), cutoff), cutoff * 1.5);
        b[i] = 1.6 * x * env_ad(t, 0.008, 0.22);
    }
    mix_into(b, drop(190, 80, 0.4, 0.5, 0.5), 0.02);
    Noise r(99);
    double at = 0.16;
    for (int k = 0; k < 9; ++k) {
        // Drawn ahead of the call below: two draws among one call's arguments would have no fixed
        // order, and the sound could differ between compilers.
        double from = r.uniform(380, 700);
        mix_into(b, drop(from, from * r.uniform(1.8, 2.6), 0.03, 0.07, 0.35 * (1.0 - k / 11.0)), at);
        // Starts at 0.16 and adds at most 0.1 per drop, so the ninth drop begins by 0.96 s and
        // ends within the 1.1 s buffer.
        at += r.uniform(0.05, 0.1);
    }
    add_reverb(b, 0.2, 0.3);
    fade_edges(b, 0.002, 0.1);
    normalise(b, 0.75);
    return b;
}

// A two-syllable "rib-bit": a buzzy voice through a moving formant.
Buffer sound_select_frog() {
    Buffer b(samples(0.34));
    // Start and length of each syllable in seconds. The second ends at 0.28, inside the 0.34 s
    // buffer that the loop writes to without a bounds check of its own.
    const double syl[][2] = {{0.0, 0.1}, {0.15, 0.13}};
    for (auto& s : syl) {
        double phase = 0;
        for (int i = 0; i < samples(s[1]); ++i) {
            double t = static_cast<double>(i) / kRate;
            double f0 = 150 + 40 * t / s[1];
            phase += kTwoPi * f0 / kRate;
            double formant = 900 + 500 * t / s[1];
            double v = 0;
            for (int k = 1; k < 24; ++k) {
                double h = k * f0;
                // Harmonics near the formant are loud, and 0.25 / k keeps some of the others. The
                // formant climbs from 900 to 1400 Hz while the voice itself moves only from 150 to
                // 190.
                double a = std::exp(-std::pow((h - formant) / 320.0, 2)) + 0.25 / k;
                v += a * std::sin(k * phase);
            }
            double gate = 0.6 + 0.4 * std::sin(kTwoPi * 38 * t);  // the croak's rattle
            b[samples(s[0]) + i] += 0.25 * v * gate * env_asr(t, s[1] - 0.03, 0.008, 0.03);
        }
    }
    fade_edges(b, 0.002, 0.02);
    normalise(b, 0.6);
    return b;
}

Buffer sound_select_lilypad() {
    Buffer b = drop(620, 1500, 0.05, 0.2, 1.0);
    mix_into(b, drop(1240, 2600, 0.04, 0.1, 0.2), 0.0);
    add_reverb(b, 0.25, 0.15);
    fade_edges(b, 0.001, 0.04);
    normalise(b, 0.55);
    return b;
}

Buffer sound_coin_toss() {
    Buffer b(samples(0.1));
    Noise n(31);
    for (std::size_t i = 0; i < b.size(); ++i) {
        double t = static_cast<double>(i) / kRate;
        b[i] = 0.5 * n.next() * env_ad(t, 0.0005, 0.006);  // the flick of the thumb
    }
    const double ratios[] = {1.0, 2.32, 4.25, 6.63};
    const double amps[] = {1.0, 0.6, 0.35, 0.2};
    Buffer ring(samples(0.9));
    for (std::size_t i = 0; i < ring.size(); ++i) {
        double t = static_cast<double>(i) / kRate, v = 0;
        for (int k = 0; k < 4; ++k)
            if (1850 * ratios[k] < kMaxPartialHz) v += amps[k] * std::sin(kTwoPi * 1850 * ratios[k] * t) * env_ad(t, 0.001, 0.35 / (1 + k));
        ring[i] = v * (0.75 + 0.25 * std::sin(kTwoPi * 11 * t));  // wobble of the spinning coin
    }
    // The 0.1 s buffer grows here to 0.92 s, so the ring starts while the flick is fading.
    mix_into(b, ring, 0.02, 0.5);
    add_reverb(b, 0.2, 0.2);
    fade_edges(b, 0.001, 0.08);
    normalise(b, 0.6);
    return b;
}

Buffer sound_time_up() {
    Buffer b;
    mix_into(b, bell(midi_hz(79), 0.5), 0.0);      // G5
    mix_into(b, bell(midi_hz(72), 0.7), 0.28);     // C5
    add_reverb(b, 0.3, 0.3);
    // The bells ring for about 3 s, so this cuts them short. It must follow the reverb, which
    // lengthens the buffer, and precede the fade that hides the cut.
    b.resize(samples(1.4), 0.0);
    fade_edges(b, 0.002, 0.2);
    normalise(b, 0.7);
    return b;
}

Buffer sound_button_click() {
    Buffer b = drop(1400, 700, 0.03, 0.07, 1.0);
    Noise n(3);
    // A 6 ms burst that falls to nearly zero, well within the 70 ms drop it is added to.
    for (int i = 0; i < samples(0.006); ++i) b[i] += 0.3 * n.next() * (1.0 - i / (kRate * 0.006));
    fade_edges(b, 0.0005, 0.01);
    normalise(b, 0.5);
    return b;
}

Buffer sound_game_won() {
    Buffer b;
    const double arp[] = {72, 76, 79, 84};  // C E G C
    for (int k = 0; k < 4; ++k) {
        // Notes start 0.11 s apart, the last at 0.33, which leaves a short gap before the full
        // chord at 0.5.
        mix_into(b, mallet(midi_hz(arp[k]), 0.3, 0.8), 0.11 * k);
        mix_into(b, bell(midi_hz(arp[k] + 12), 0.35, 0.25), 0.11 * k);
    }
    for (double note : {72.0, 76.0, 79.0, 84.0}) mix_into(b, bell(midi_hz(note), 0.9, 0.5), 0.5);
    mix_into(b, pad_chord({60, 64, 67, 72}, 1.3, 0.5), 0.5);
    mix_into(b, bass(midi_hz(48), 1.2, 0.5), 0.5);
    Noise r(7);
    for (int k = 0; k < 6; ++k) mix_into(b, bell(midi_hz(r.uniform(88, 96)), 0.2, 0.12), 0.6 + 0.18 * k);
    add_reverb(b, 0.3, 0.5);
    // Trims the ringing of the chord bells, which would last past 4 s with the reverb, before the
    // fade.
    b.resize(samples(2.8), 0.0);
    fade_edges(b, 0.002, 0.4);
    normalise(b, 0.75);
    return b;
}

// Start and length count in beats and are multiplied by spb for seconds; midi goes through midi_hz
// and vel is a gain.
struct Note {
    double beat, len, midi, vel;
};

// Calm in-game loop: mallet melody over a soft pad, 80 beats per minute, 16 beats.
Buffer music_background() {
    const double bpm = 80, spb = 60.0 / bpm;
    const int beats = 16;
    Buffer b;
    const std::vector<Note> melody = {
        {0, 1, 76, 0.8},   {1, 0.5, 79, 0.6}, {1.5, 0.5, 81, 0.6}, {2, 1, 79, 0.7},  {3, 1, 76, 0.6},
        {4, 1, 72, 0.7},   {5, 0.5, 74, 0.6}, {5.5, 0.5, 76, 0.6}, {6, 2, 69, 0.7},
        {8, 0.5, 69, 0.6}, {8.5, 0.5, 72, 0.6}, {9, 1, 74, 0.7},  {10, 1, 77, 0.7}, {11, 1, 76, 0.6},
        {12, 1.5, 74, 0.7}, {13.5, 0.5, 71, 0.6}, {14, 1, 67, 0.6}, {15, 1, 74, 0.5},
    };
    // The last note starts at 11.25 s and its buffer runs to 12.6 s, past the 12 s loop; wrap_to
    // brings the excess back to the start.
    for (auto& n : melody) mix_into(b, mallet(midi_hz(n.midi), n.len * spb, n.vel), n.beat * spb);
    const std::vector<std::vector<double>> chords = {{60, 64, 67}, {57, 60, 64}, {53, 57, 60}, {55, 59, 62}};
    const double roots[] = {48, 45, 41, 43};
    for (int bar = 0; bar < 4; ++bar) {
        // Sounds for 2.8 s and releases over 0.8 s, so it overlaps the next 3 s bar by 0.6 s while
        // that chord swells.
        mix_into(b, pad_chord(chords[bar], 4 * spb - 0.2, 0.35), bar * 4 * spb);
        mix_into(b, bass(midi_hz(roots[bar]), 1.6 * spb, 0.35), bar * 4 * spb);
        // Seven semitones up is the fifth of the root, played on the third beat.
        mix_into(b, bass(midi_hz(roots[bar] + 7), 0.9 * spb, 0.22), (bar * 4 + 2) * spb);
        // an echo of the melody two octaves up, like drops on the water
        mix_into(b, drop(midi_hz(chords[bar][2] + 24), midi_hz(chords[bar][2] + 24) * 1.05, 0.02, 0.25, 0.08),
                 (bar * 4 + 3.5) * spb);
    }
    // 16 beats of 0.75 s make 264600 samples. The wrap must come before the two loop effects,
    // which treat the buffer's end as joined to its start.
    wrap_to(b, static_cast<std::size_t>(samples(beats * spb)));
    add_loop_reverb(b, 0.35);
    remove_dc_loop(b);
    normalise(b, 0.55);
    return b;
}

// Cheerful menu loop: plucked melody, oom-pah bass and a light shaker, 150 bpm, 32 beats.
Buffer music_menu() {
    const double bpm = 150, spb = 60.0 / bpm;
    const int beats = 32;
    Buffer b;
    const std::vector<Note> melody = {
        {0, 1, 71, 0.8},  {1, 1, 74, 0.7},  {2, 1.5, 79, 0.8}, {3.5, 0.5, 78, 0.6},
        {4, 1, 76, 0.7},  {5, 1, 74, 0.7},  {6, 2, 69, 0.7},
        {8, 1, 71, 0.7},  {9, 1, 76, 0.7},  {10, 1, 79, 0.7}, {11, 1, 83, 0.7},
        {12, 1.5, 81, 0.8}, {13.5, 0.5, 79, 0.6}, {14, 2, 76, 0.7},
        {16, 1, 74, 0.7}, {17, 1, 79, 0.7}, {18, 1.5, 83, 0.8}, {19.5, 0.5, 81, 0.6},
        {20, 1, 78, 0.7}, {21, 1, 81, 0.7}, {22, 2, 74, 0.7},
        {24, 1, 76, 0.7}, {25, 1, 79, 0.7}, {26, 0.5, 76, 0.6}, {26.5, 0.5, 74, 0.6}, {27, 1, 72, 0.7},
        {28, 1, 69, 0.7}, {29, 0.5, 71, 0.6}, {29.5, 0.5, 72, 0.6}, {30, 2, 74, 0.7},
    };
    std::uint32_t seed = 100;
    for (auto& n : melody) {
        // A new seed for each note gives each string its own noise, so repeated pitches do not
        // sound identical.
        mix_into(b, pluck(midi_hz(n.midi), n.len * spb, n.vel, seed++, 0.6), n.beat * spb);
        mix_into(b, mallet(midi_hz(n.midi - 12), n.len * spb, 0.25 * n.vel), n.beat * spb);
    }
    // G D Em C G D C D
    const std::vector<std::vector<double>> chords = {{55, 59, 62}, {54, 57, 62}, {55, 59, 64}, {55, 60, 64},
                                                     {55, 59, 62}, {54, 57, 62}, {55, 60, 64}, {54, 57, 62}};
    const double roots[] = {43, 38, 40, 36, 43, 38, 36, 38};
    for (int bar = 0; bar < 8; ++bar) {
        const double t0 = bar * 4 * spb;
        // Bass falls on the first and third beats and the chords on the second and fourth, which
        // makes the oom-pah.
        mix_into(b, bass(midi_hz(roots[bar]), 0.8 * spb, 0.5), t0);
        mix_into(b, bass(midi_hz(roots[bar] + 7), 0.8 * spb, 0.4), t0 + 2 * spb);
        for (double beat : {1.0, 3.0})
            for (double note : chords[bar]) mix_into(b, mallet(midi_hz(note), 0.4 * spb, 0.18), t0 + beat * spb);
        // Eight shakes a bar, louder on the beat than between. bar * 8 + e gives each a seed of
        // its own, from 500 to 563.
        for (int e = 0; e < 8; ++e) mix_into(b, shaker(e % 2 ? 0.08 : 0.14, 500 + bar * 8 + e), t0 + e * 0.5 * spb);
    }
    wrap_to(b, static_cast<std::size_t>(samples(beats * spb)));
    add_loop_reverb(b, 0.25);
    remove_dc_loop(b);
    normalise(b, 0.55);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    const std::filesystem::path dir = argc > 1 ? argv[1] : "assets/Sounds";
    std::error_code ec;
    // A folder that already exists is no error here, so the tool can run again over its earlier
    // output.
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::cerr << "cannot create " << dir << ": " << ec.message() << "\n";
        return 1;
    }
    const std::vector<std::pair<std::string, std::function<Buffer()>>> sounds = {
        {"slide", sound_slide},
        {"jump", sound_jump},
        {"drown_splash", sound_drown_splash},
        {"select_frog", sound_select_frog},
        {"select_lilypad", sound_select_lilypad},
        {"background_loop", music_background},
        {"game_won", sound_game_won},
        {"coin_toss", sound_coin_toss},
        {"time_up", sound_time_up},
        {"button_click", sound_button_click},
        {"menu_music", music_menu},
    };
    // Files are written in table order. A failure ends the run with exit code 1 and leaves the
    // files written before it in place.
    for (const auto& [name, make] : sounds) {
        const Buffer b = make();
        const auto file = dir / (name + ".wav");
        if (!write_wav(file, b)) {
            std::cerr << "cannot write " << file << "\n";
            return 1;
        }
        std::printf("%-18s %6.2f s\n", (name + ".wav").c_str(), static_cast<double>(b.size()) / kRate);
    }
    return 0;
}
