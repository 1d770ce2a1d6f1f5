// Windows bitmaps (".bmp"), read and written byte by byte.
//
// The reader takes every form a Windows program writes: the OS/2 (12-byte)
// and Windows (40, 52, 56, 108, 124-byte) headers, 1, 4, 8, 16, 24 and
// 32 bits per pixel, uncompressed, bit fields and the RLE8 / RLE4 runs,
// bottom-up and top-down. Every header field is checked against the bytes
// the file holds before anything is allocated, and a picture with a side
// beyond what a canvas may have is refused, so no file can make the reader
// read out of bounds or allocate more than a canvas.
#pragma once

#include "messages.h"
#include "new_project.h"
#include "project_document.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct bmp_reading {
    std::optional<rgb_bitmap> bitmap; // rows top to bottom, b g r
    message problem;                  // what to show when there is no bitmap
};

// `name` names the file in messages, which follow the language lg.
bmp_reading read_bmp(std::string_view bytes, const std::string& name, const std::string& lg,
                     int64_t max_side = max_canvas_side);
bmp_reading read_bmp_file(const std::string& path, const std::string& lg, int64_t max_side = max_canvas_side);

// A 24-bit bottom-up bitmap of the picture, the form every reader takes.
std::string encode_bmp(const rgb_bitmap& bitmap);

// Bytes of a 24-bit bitmap of width x height pixels, whole; nullopt when
// it would exceed what a bitmap file can hold (2 GiB - 1).
std::optional<uint64_t> bmp_file_size(int64_t width, int64_t height);

// outbmpClick's work: the layout as a picture of Trunc(w * jiange) x
// Trunc(h * jiange) pixels on a white ground, every wired dot an ellipse
// (black outline, white fill) of half-size cir_size / 2 round its node at
// (column * jiange, row * jiange). The file is written beside its target
// and then put in its place. False after a message naming the problem.
// The picture is drawn and written in bands of at most `band_bytes`, so a
// large one never sits in memory whole.
bool out_bitmap(const project_document& doc, const std::string& path, message_sink& messages,
                size_t band_bytes = size_t{16} << 20);
