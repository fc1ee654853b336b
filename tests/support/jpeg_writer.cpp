#include "tests/support/jpeg_writer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jpeglib.h>

namespace imgproc::test {

namespace {

// Writes the file; rows come from fillRow in the input colour space set up by setUp.
std::vector<std::uint8_t> compress(int width, int height, int components, J_COLOR_SPACE space,
                                   const std::function<void(jpeg_compress_struct&)>& setUp,
                                   const std::function<void(int y, std::uint8_t* row)>& fillRow) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = static_cast<JDIMENSION>(width);
    c.image_height = static_cast<JDIMENSION>(height);
    c.input_components = components;
    c.in_color_space = space;
    jpeg_set_defaults(&c);
    setUp(c);
    jpeg_start_compress(&c, TRUE);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(width) * static_cast<std::size_t>(components));
    while (c.next_scanline < c.image_height) {
        fillRow(static_cast<int>(c.next_scanline), row.data());
        JSAMPROW p = row.data();
        jpeg_write_scanlines(&c, &p, 1);
    }
    jpeg_finish_compress(&c);
    std::vector<std::uint8_t> out(buf, buf + size);
    std::free(buf);
    jpeg_destroy_compress(&c);
    return out;
}

}  // namespace

std::vector<std::uint8_t> EncodeJpeg(int width, int height, const JpegEncoding& e,
                                     const std::function<void(int y, std::uint8_t* row)>& fillRow) {
    const J_COLOR_SPACE space = e.components == 1 ? JCS_GRAYSCALE : e.components == 3 ? JCS_RGB : JCS_CMYK;
    return compress(width, height, e.components, space,
                    [&](jpeg_compress_struct& c) {
                        jpeg_set_quality(&c, e.quality, TRUE);
                        if (e.sampling > 0)
                            for (int i = 0; i < c.num_components; ++i)
                                c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = i == 0 ? e.sampling : 1;
                        c.arith_code = e.arithmetic;
                        c.restart_in_rows = e.restartRows;
                    },
                    fillRow);
}

std::vector<std::uint8_t> EncodeJpeg(const TBitmap32& image, int quality) {
    return compress(image.width(), image.height(), 4, JCS_EXT_BGRA,
                    [&](jpeg_compress_struct& c) { jpeg_set_quality(&c, quality, TRUE); },
                    [&](int y, std::uint8_t* row) {
                        std::memcpy(row, image.scanLine(y), static_cast<std::size_t>(image.width()) * 4);
                    });
}

}  // namespace imgproc::test
