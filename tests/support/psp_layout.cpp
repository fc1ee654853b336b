#include "tests/support/psp_layout.h"

#include <zlib.h>

#include <stdexcept>

namespace imgproc::test::psp {

namespace {

void append(Data& to, const Data& more) { to.insert(to.end(), more.begin(), more.end()); }

void le16(Data& d, unsigned v) {
    d.push_back(static_cast<std::uint8_t>(v)), d.push_back(static_cast<std::uint8_t>(v >> 8));
}

void le32(Data& d, std::uint32_t v) { le16(d, v & 0xFFFF), le16(d, v >> 16); }

}  // namespace

Data block(unsigned v, unsigned id, const Data& body, std::size_t firstLength) {
    Data b = {'~', 'B', 'K', 0};
    le16(b, id);
    if (v == 3) le32(b, static_cast<std::uint32_t>(firstLength));
    le32(b, static_cast<std::uint32_t>(body.size()));
    append(b, body);
    return b;
}

Data chunk(unsigned v, const Data& fields) {
    if (v == 3) return fields;
    Data c;
    le32(c, static_cast<std::uint32_t>(fields.size() + 4));
    append(c, fields);
    return c;
}

Data rle(const Data& in) {
    Data out;
    for (std::size_t i = 0; i < in.size();) {
        std::size_t j = i;
        while (j < in.size() && j - i < 127 && in[j] == in[i]) ++j;
        if (j - i >= 3) {
            out.push_back(static_cast<std::uint8_t>(128 + j - i));
            out.push_back(in[i]);
            i = j;
            continue;
        }
        std::size_t k = i;
        while (k < in.size() && k - i < 128 && !(k + 2 < in.size() && in[k] == in[k + 1] && in[k] == in[k + 2]))
            ++k;
        out.push_back(static_cast<std::uint8_t>(k - i));
        out.insert(out.end(), in.begin() + static_cast<long>(i), in.begin() + static_cast<long>(k));
        i = k;
    }
    return out;
}

Data deflate(const Data& in) {
    uLongf size = compressBound(static_cast<uLong>(in.size()));
    Data out(size);
    if (compress(out.data(), &size, in.data(), static_cast<uLong>(in.size())) != Z_OK)
        throw std::runtime_error("zlib could not compress the channel");
    out.resize(size);
    return out;
}

Data packed(const Data& in, unsigned compression) {
    return compression == kRle ? rle(in) : compression == kLz77 ? deflate(in) : in;
}

}  // namespace imgproc::test::psp
