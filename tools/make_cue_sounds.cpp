// Writes the application's cue sounds: for every cue a start and a stop sound, short, quiet
// and made from sine tones and filtered noise. The output is committed; run this again only to
// change a sound: scripts/make-cue-sounds builds and runs it.
//
// The noise comes from a fixed-seed generator, so the same program writes the same bytes.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;
// Every sound is scaled to this peak: about -8 dBFS, well clear of clipping and quiet beside
// ordinary desktop audio; the player's per-cue volume lowers it further.
constexpr double kPeak = 0.4;

using Samples = std::vector<double>;

Samples silence(double seconds)
{
    return Samples(static_cast<size_t>(seconds * kRate), 0.0);
}

double timeOf(size_t i)
{
    return static_cast<double>(i) / kRate;
}

// A deterministic white-noise source in [-1, 1].
class Noise {
public:
    double next()
    {
        state_ = state_ * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<double>(static_cast<int64_t>(state_ >> 11) & 0xFFFFF) / 524288.0 - 1.0;
    }

private:
    uint64_t state_ = 0x5EEDC0FFEEULL;
};

// A resonant band-pass of the classic biquad form, retuned per sample for sweeps.
class BandPass {
public:
    double process(double x, double centre, double q)
    {
        const double w = 2 * kPi * centre / kRate;
        const double alpha = std::sin(w) / (2 * q);
        const double a0 = 1 + alpha;
        const double b0 = alpha / a0;
        const double a1 = -2 * std::cos(w) / a0;
        const double a2 = (1 - alpha) / a0;
        const double y = b0 * x - b0 * x2_ - a1 * y1_ - a2 * y2_;
        x2_ = x1_;
        x1_ = x;
        y2_ = y1_;
        y1_ = y;
        return y;
    }

private:
    double x1_ = 0, x2_ = 0, y1_ = 0, y2_ = 0;
};

// Attack and release in seconds around a body; shapes every sound so that none starts or
// ends with a click.
double envelope(double t, double length, double attack, double release)
{
    if (t < attack) {
        return std::sin(0.5 * kPi * t / attack);
    }
    if (t > length - release) {
        return std::max(0.0, std::sin(0.5 * kPi * (length - t) / release));
    }
    return 1.0;
}

double decay(double t, double halfLife)
{
    return std::exp2(-t / halfLife);
}

// A tone whose frequency follows a curve over its length; the phase is integrated so that the
// glide is smooth.
Samples glide(double seconds, const std::function<double(double)>& frequency,
              const std::function<double(double)>& amplitude)
{
    Samples out = silence(seconds);
    double phase = 0;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        phase += 2 * kPi * frequency(t) / kRate;
        out[i] = std::sin(phase) * amplitude(t);
    }
    return out;
}

// A struck tone: partials at the ratios with their own levels and half-lives.
struct Partial {
    double ratio;
    double level;
    double halfLife;
};

Samples struck(double seconds, double fundamental, const std::vector<Partial>& partials, double attack = 0.004)
{
    Samples out = silence(seconds);
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        double v = 0;
        for (const Partial& p : partials) {
            v += p.level * decay(t, p.halfLife) * std::sin(2 * kPi * fundamental * p.ratio * t);
        }
        out[i] = v * envelope(t, seconds, attack, 0.02);
    }
    return out;
}

// Band-passed noise whose centre moves from one frequency to another.
Samples sweptNoise(double seconds, double from, double to, double q, double attack, double release)
{
    Samples out = silence(seconds);
    Noise noise;
    BandPass filter;
    for (size_t i = 0; i < out.size(); ++i) {
        const double t = timeOf(i);
        const double centre = from * std::pow(to / from, t / seconds);
        out[i] = filter.process(noise.next(), centre, q) * envelope(t, seconds, attack, release);
    }
    return out;
}

// Places b after a, starting at the offset in seconds, mixing where they overlap.
Samples mixAt(Samples a, const Samples& b, double offset)
{
    const size_t start = static_cast<size_t>(offset * kRate);
    a.resize(std::max(a.size(), start + b.size()), 0.0);
    for (size_t i = 0; i < b.size(); ++i) {
        a[start + i] += b[i];
    }
    return a;
}

Samples normalised(Samples s)
{
    double peak = 0;
    for (double v : s) {
        peak = std::max(peak, std::abs(v));
    }
    if (peak > 0) {
        for (double& v : s) {
            v *= kPeak / peak;
        }
    }
    return s;
}

// Each cue's pair: the start sound rises or opens, the stop sound falls or closes.

Samples whoosh(bool start)
{
    return start ? sweptNoise(0.42, 300, 2600, 2.5, 0.25, 0.12) : sweptNoise(0.42, 2600, 300, 2.5, 0.08, 0.3);
}

Samples breath(bool start)
{
    // A soft, wide band of low noise, like an in-breath and an out-breath.
    return start ? sweptNoise(0.55, 500, 900, 0.7, 0.35, 0.15) : sweptNoise(0.6, 800, 400, 0.7, 0.1, 0.45);
}

Samples pop(bool start)
{
    const double from = start ? 380 : 900;
    const double to = start ? 900 : 380;
    const double length = 0.08;
    return glide(
        length, [=](double t) { return from * std::pow(to / from, t / length); },
        [=](double t) { return envelope(t, length, 0.003, 0.04); });
}

Samples droplet(bool start)
{
    const double length = 0.16;
    const double from = start ? 700 : 1800;
    const double to = start ? 1800 : 700;
    return glide(
        length, [=](double t) { return from * std::pow(to / from, std::sqrt(t / length)); },
        [=](double t) { return decay(t, 0.04) * envelope(t, length, 0.002, 0.03); });
}

Samples marimba(bool start)
{
    const std::vector<Partial> bar{{1.0, 1.0, 0.09}, {3.93, 0.35, 0.03}, {9.2, 0.1, 0.012}};
    const double low = 523.25;   // C5
    const double high = 783.99;  // G5
    const Samples first = struck(0.35, start ? low : high, bar);
    const Samples second = struck(0.45, start ? high : low, bar);
    return mixAt(first, second, 0.11);
}

Samples glass(bool start)
{
    const std::vector<Partial> rim{{1.0, 1.0, 0.22}, {2.32, 0.4, 0.12}, {4.25, 0.2, 0.06}};
    return struck(0.8, start ? 1568.0 : 1318.5, rim, 0.003);
}

Samples tick(bool start)
{
    const std::vector<Partial> click{{1.0, 1.0, 0.006}, {2.7, 0.5, 0.004}};
    return struck(0.04, start ? 2400 : 1800, click, 0.0008);
}

Samples pulse(bool start)
{
    const double a = start ? 440 : 660;
    const double b = start ? 660 : 440;
    auto beat = [](double frequency) {
        const double length = 0.09;
        return glide(
            length, [=](double) { return frequency; }, [=](double t) { return envelope(t, length, 0.01, 0.04); });
    };
    return mixAt(beat(a), beat(b), 0.13);
}

Samples deep(bool start)
{
    const double length = 0.5;
    const double from = start ? 98 : 147;
    const double to = start ? 147 : 98;
    return glide(
        length, [=](double t) { return from * std::pow(to / from, t / length); },
        [=](double t) { return envelope(t, length, 0.06, 0.25); });
}

Samples chime(bool start)
{
    const std::vector<Partial> bell{{1.0, 1.0, 0.2}, {2.76, 0.3, 0.09}, {5.4, 0.12, 0.05}};
    const double e6 = 1318.5;
    const double b5 = 987.77;
    return mixAt(struck(0.5, start ? b5 : e6, bell), struck(0.55, start ? e6 : b5, bell), 0.14);
}

Samples classic(bool start)
{
    const double length = 0.12;
    auto beep = [=](double frequency) {
        return glide(
            length, [=](double) { return frequency; }, [=](double t) { return envelope(t, length, 0.008, 0.05); });
    };
    return mixAt(beep(start ? 880 : 1175), beep(start ? 1175 : 880), 0.14);
}

bool write(const std::string& path, const Samples& samples)
{
    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return false;
    }
    const auto frames = static_cast<sf_count_t>(samples.size());
    const bool ok = sf_writef_double(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <Sounds folder>\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    const struct {
        const char* start;
        const char* stop;
        Samples (*make)(bool);
    } cues[] = {
        {"whoosh-start", "whoosh-stop", whoosh},   {"breath-start", "breath-stop", breath},
        {"pop-start", "pop-stop", pop},            {"droplet-start", "droplet-stop", droplet},
        {"marimba-start", "marimba-stop", marimba}, {"glass-start", "glass-stop", glass},
        {"tick-start", "tick-stop", tick},         {"pulse-start", "pulse-stop", pulse},
        {"deep-start", "deep-stop", deep},         {"chime-start", "chime-stop", chime},
        {"listen-start", "listen-stop", classic},
    };
    for (const auto& cue : cues) {
        if (!write(folder + "/" + cue.start + ".wav", normalised(cue.make(true)))
            || !write(folder + "/" + cue.stop + ".wav", normalised(cue.make(false)))) {
            return 1;
        }
    }
    return 0;
}
