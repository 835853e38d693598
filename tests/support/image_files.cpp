/*
 * Decodes PNG bytes through libpng into one unsigned value per sample, and reads every channel of
 * an OpenEXR file into float arrays through OpenEXR's frame buffer. read_png loads the whole file
 * into memory and hands it to decode_png. libpng errors come back through setjmp and become an
 * empty image, while read_exr lets OpenEXR's exceptions pass to the caller.
 */
#include "tests/support/image_files.h"

#include <png.h>

#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <cstring>
#include <fstream>
#include <iterator>

namespace testsupport {

// libpng reads from the bytes in memory; a read past their end is a libpng error (a cut-short file).
PngImage decode_png(const std::vector<unsigned char>& bytes) {
    // The read callback's cursor: `at` only grows, and never past the vector's size, because the
    // callback refuses any read longer than what remains.
    struct Reader {
        const std::vector<unsigned char>* bytes;
        std::size_t at = 0;
    } reader{&bytes};
    PngImage img;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<png_byte> data;  // filled only after the header is read: nothing libpng may jump over is live
    std::vector<png_bytep> rows;
    // png_error and libpng's own errors jump back here. The read structs are freed, and a bad or
    // cut-short PNG yields an empty PngImage (width 0) instead of a throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return PngImage{};
    }
    png_set_read_fn(png, &reader, [](png_structp p, png_bytep out, png_size_t n) {
        auto* r = static_cast<Reader*>(png_get_io_ptr(p));
        if (n > r->bytes->size() - r->at) png_error(p, "cut short");
        std::memcpy(out, r->bytes->data() + r->at, n);
        r->at += n;
    });
    png_read_info(png, info);
    img.width = static_cast<int>(png_get_image_width(png, info));
    img.height = static_cast<int>(png_get_image_height(png, info));
    img.bit_depth = png_get_bit_depth(png, info);
    img.channels = png_get_channels(png, info);
    // Bytes per row as libpng will write them, so each row pointer below steps by exactly one
    // decoded row.
    const std::size_t stride = png_get_rowbytes(png, info);
    data.resize(stride * static_cast<std::size_t>(img.height));
    for (int y = 0; y < img.height; ++y) rows.push_back(data.data() + stride * static_cast<std::size_t>(y));
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    const std::size_t count =
        static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height) * static_cast<std::size_t>(img.channels);
    img.samples.resize(count);
    for (std::size_t k = 0; k < count; ++k)
        img.samples[k] = img.bit_depth == 16 ? (unsigned{data[2 * k]} << 8) | data[2 * k + 1] : data[k];
    return img;
}

PngImage read_png(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return PngImage{};
    const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return decode_png(bytes);
}

ExrImage read_exr(const std::filesystem::path& file) {
    ExrImage img;
    Imf::InputFile in(file.c_str());
    const Imath::Box2i window = in.header().dataWindow();
    img.width = window.max.x - window.min.x + 1;
    img.height = window.max.y - window.min.y + 1;
    Imf::FrameBuffer frame;
    for (auto it = in.header().channels().begin(); it != in.header().channels().end(); ++it) {
        img.channels.insert(it.name());
        std::vector<float>& v = img.data[it.name()];
        v.resize(static_cast<std::size_t>(img.width) * static_cast<std::size_t>(img.height));
        // Shifts the base so that OpenEXR's addressing, base + x*4 + y*4*width, lands on v[(y -
        // min.y)*width + (x - min.x)]. With the window starting at (10, 5) and width 100, pixel
        // (10, 5) gives base + (10 + 500)*4, which is v.data().
        char* origin = reinterpret_cast<char*>(v.data()) -
                       (static_cast<std::ptrdiff_t>(window.min.x) + static_cast<std::ptrdiff_t>(window.min.y) * img.width) *
                           static_cast<std::ptrdiff_t>(sizeof(float));
        frame.insert(it.name(), Imf::Slice(Imf::FLOAT, origin, sizeof(float), sizeof(float) * static_cast<std::size_t>(img.width)));
    }
    in.setFrameBuffer(frame);
    in.readPixels(window.min.y, window.max.y);
    return img;
}

}  // namespace testsupport
