// Image decoding throughput: the client's GIF reader against giflib on the same files.
#include "base/trace.h"
#include "image/graphic_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#ifdef MOXZEL_HAVE_GIFLIB
#include <gif_lib.h>
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Deterministic noise so every run decodes the same files.
struct Rng {
    uint32_t state;
    uint32_t next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
};

// A 256-colour picture: smooth gradients with a little per-pixel noise, as a dithered photo
// or a painted texture has; tile makes the pattern repeat like a texture.
Bytes make_picture(int width, int height, double scale, int noise, uint32_t seed) {
    Rng rng{seed};
    Bytes pixels(size_t(width) * size_t(height));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            double v = 128 + 60 * std::sin(x * scale) * std::cos(y * scale * 0.7) +
                       40 * std::sin((x + 2 * y) * scale * 0.31);
            int n = noise ? int(rng.next() % uint32_t(2 * noise + 1)) - noise : 0;
            int p = int(v) + n;
            pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t(p < 0 ? 0 : p > 255 ? 255 : p);
        }
    return pixels;
}

// LZW-encodes 8-bit pixels the way common encoders do: longest match, a clear code when the
// table is full.
Bytes lzw_encode(const Bytes& pixels) {
    constexpr int min_code_size = 8, clear = 256, end = 257;
    std::vector<uint16_t> child(4096 * 256, 0); // (code, byte) -> code, 0 for none
    Bytes out;
    uint32_t bits = 0;
    int have = 0, width = 9, next_free = 258;
    auto put = [&](int code) {
        bits |= uint32_t(code) << have;
        for (have += width; have >= 8; have -= 8) {
            out.push_back(uint8_t(bits));
            bits >>= 8;
        }
    };
    put(clear);
    int current = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const uint8_t p = pixels[i];
        if (uint16_t c = child[size_t(current) * 256 + p]) {
            current = c;
            continue;
        }
        put(current);
        if (next_free < 4096) {
            child[size_t(current) * 256 + p] = uint16_t(next_free);
            // The decoder adds its entry one code later, so widen when it will need to.
            if (next_free++ == (1 << width) && width < 12) ++width;
        } else {
            put(clear);
            std::fill(child.begin(), child.end(), 0);
            next_free = 258;
            width = 9;
        }
        current = p;
    }
    put(current);
    put(end);
    if (have > 0) out.push_back(uint8_t(bits));
    (void)min_code_size;
    return out;
}

Bytes make_gif(int width, int height, const Bytes& pixels) {
    Bytes g = {'G',
               'I',
               'F',
               '8',
               '9',
               'a',
               uint8_t(width),
               uint8_t(width >> 8),
               uint8_t(height),
               uint8_t(height >> 8),
               0x87,
               0,
               0};
    for (int i = 0; i < 256; ++i)
        g.insert(g.end(), {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2)});
    g.insert(g.end(), {',', 0, 0, 0, 0, uint8_t(width), uint8_t(width >> 8), uint8_t(height),
                       uint8_t(height >> 8), 0, 8});
    const Bytes data = lzw_encode(pixels);
    for (size_t i = 0; i < data.size(); i += 255) {
        size_t n = std::min<size_t>(255, data.size() - i);
        g.push_back(uint8_t(n));
        g.insert(g.end(), data.begin() + long(i), data.begin() + long(i + n));
    }
    g.insert(g.end(), {0, ';'});
    return g;
}

struct Bench_file {
    const char* name;
    int width, height;
    Bytes pixels;
    Bytes gif;
};

Bench_file make_file(const char* name, int width, int height, double scale, int noise,
                     uint32_t seed) {
    Bytes pixels = make_picture(width, height, scale, noise, seed);
    Bytes gif = make_gif(width, height, pixels);
    return {name, width, height, std::move(pixels), std::move(gif)};
}

std::vector<Bench_file> make_files() {
    std::vector<Bench_file> files;
    files.push_back(make_file("texture 64x64", 64, 64, 0.2, 3, 1));
    files.push_back(make_file("texture 256x256", 256, 256, 0.05, 3, 2));
    files.push_back(make_file("photo 1024x1024", 1024, 1024, 0.013, 6, 3));
    return files;
}

const std::vector<Bench_file>& files() {
    static const std::vector<Bench_file> f = make_files();
    return f;
}

// One decode with this client's reader. Tracing is off: giflib writes no trace either.
bool decode_moxzel(const Bench_file& f) {
    Texture_error error{};
    Graphic_file* gf = read_gif(f.gif, "bench.gif", error);
    if (!gf) return false;
    benchmark::DoNotOptimize(gf->pixels[0]);
    delete_graphic_file(gf);
    return true;
}

#ifdef MOXZEL_HAVE_GIFLIB
struct Memory_input {
    const Bytes* bytes;
    size_t pos;
};

int read_memory(GifFileType* gif, GifByteType* out, int n) {
    auto* in = static_cast<Memory_input*>(gif->UserData);
    size_t k = std::min(size_t(n), in->bytes->size() - in->pos);
    std::memcpy(out, in->bytes->data() + in->pos, k);
    in->pos += k;
    return int(k);
}

// giflib at its fastest: the whole first image straight into one buffer.
bool decode_giflib(const Bench_file& f, Bytes& pixels) {
    Memory_input in{&f.gif, 0};
    int error = 0;
    GifFileType* gif = DGifOpen(&in, read_memory, &error);
    if (!gif) return false;
    bool ok = false;
    GifRecordType type;
    while (DGifGetRecordType(gif, &type) == GIF_OK) {
        if (type == IMAGE_DESC_RECORD_TYPE) {
            if (DGifGetImageDesc(gif) != GIF_OK) break;
            const int n = gif->Image.Width * gif->Image.Height;
            pixels.resize(size_t(n));
            ok = DGifGetLine(gif, pixels.data(), n) == GIF_OK;
            break;
        }
        if (type == EXTENSION_RECORD_TYPE) {
            int code;
            GifByteType* ext;
            if (DGifGetExtension(gif, &code, &ext) != GIF_OK) break;
            while (ext && DGifGetExtensionNext(gif, &ext) == GIF_OK) {
            }
        }
        if (type == TERMINATE_RECORD_TYPE) break;
    }
    DGifCloseFile(gif, &error);
    return ok;
}

// Seconds per decode of each reader, measured alternately so both see the same machine state.
double seconds_per_decode(const Bench_file& f, bool giflib) {
    Bytes pixels;
    const int rounds = int(std::max<size_t>(4, 8'000'000 / (size_t(f.width) * size_t(f.height))));
    auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i)
        giflib ? (void)decode_giflib(f, pixels) : (void)decode_moxzel(f);
    std::chrono::duration<double> d = std::chrono::steady_clock::now() - start;
    return d.count() / rounds;
}
#endif

// A benchmark of a wrong answer is worthless: each reader must give back the encoded pixels.
bool moxzel_decodes_exactly(const Bench_file& f) {
    Texture_error error{};
    Graphic_file* gf = read_gif(f.gif, "bench.gif", error);
    if (!gf) return false;
    bool same = std::memcmp(gf->pixels, f.pixels.data(), f.pixels.size()) == 0;
    delete_graphic_file(gf);
    return same;
}

void BM_gif_moxzel(benchmark::State& state) {
    const Bench_file& f = files()[size_t(state.range(0))];
    set_tracing_enabled(false);
    state.SetLabel(std::string(f.name) + ", " + std::to_string(f.gif.size()) + " bytes");
    if (!moxzel_decodes_exactly(f)) state.SkipWithError("decoded pixels differ");
    for (auto _ : state)
        if (!decode_moxzel(f)) state.SkipWithError("decode failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * f.width * f.height);
#ifdef MOXZEL_HAVE_GIFLIB
    // The ratio of giflib's time per decode to ours: above 1 means this reader is faster.
    double ours = 0, theirs = 0;
    for (int i = 0; i < 3; ++i) {
        ours += seconds_per_decode(f, false);
        theirs += seconds_per_decode(f, true);
    }
    state.counters["vs_giflib"] = theirs / ours;
#endif
    set_tracing_enabled(true);
}
BENCHMARK(BM_gif_moxzel)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

#ifdef MOXZEL_HAVE_GIFLIB
void BM_gif_giflib(benchmark::State& state) {
    const Bench_file& f = files()[size_t(state.range(0))];
    state.SetLabel(std::string(f.name) + ", " + std::to_string(f.gif.size()) + " bytes");
    Bytes pixels;
    if (!decode_giflib(f, pixels) || pixels != f.pixels)
        state.SkipWithError("giflib's pixels differ");
    for (auto _ : state)
        if (!decode_giflib(f, pixels)) state.SkipWithError("decode failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * f.width * f.height);
}
BENCHMARK(BM_gif_giflib)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
#endif

} // namespace
