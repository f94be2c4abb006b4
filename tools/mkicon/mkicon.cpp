// mkicon: draws the update executable's icon, a page with a downward arrow,
// and writes it as an .ico file with two 16-colour images, 32x32 then 16x16.
//
//   mkicon <output.ico>
//
// The images use the standard 16-colour palette and are laid out as the
// icon group of the executable takes them:
//   BITMAPINFOHEADER (40 bytes, height doubled for the mask)
//   palette          16 x 4 bytes (blue, green, red, 0)
//   colour bits      4 bits per pixel, rows bottom-up, each row padded to 4 bytes
//   mask bits        1 bit per pixel (1 = transparent), rows padded to 4 bytes
// which makes 744 bytes for 32x32 and 296 bytes for 16x16.
//
// The executable must never hold the record magic, so the program refuses to
// write a file that contains those four bytes.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

// File layout of an .ico.
const size_t ICON_DIR_SIZE = 6;
const size_t ICON_DIR_ENTRY_SIZE = 16;
const uint16_t ICON_TYPE = 1;
const size_t BITMAP_HEADER_SIZE = 40;
const int COLOUR_COUNT = 16;
const int BITS_PER_PIXEL = 4;

// Indices into the standard 16-colour palette.
const uint8_t BLACK = 0;
const uint8_t NAVY = 4;
const uint8_t SILVER = 7;
const uint8_t GREY = 8;
const uint8_t BLUE = 12;
const uint8_t WHITE = 15;
const uint8_t TRANSPARENT = 0xFF;  // canvas only: a pixel of the mask

// The standard palette as red, green, blue.
const uint8_t PALETTE[COLOUR_COUNT][3] = {
    {0x00, 0x00, 0x00}, {0x80, 0x00, 0x00}, {0x00, 0x80, 0x00},
    {0x80, 0x80, 0x00}, {0x00, 0x00, 0x80}, {0x80, 0x00, 0x80},
    {0x00, 0x80, 0x80}, {0xC0, 0xC0, 0xC0}, {0x80, 0x80, 0x80},
    {0xFF, 0x00, 0x00}, {0x00, 0xFF, 0x00}, {0xFF, 0xFF, 0x00},
    {0x00, 0x00, 0xFF}, {0xFF, 0x00, 0xFF}, {0x00, 0xFF, 0xFF},
    {0xFF, 0xFF, 0xFF}};

// The four bytes of the record magic, which no image may hold.
const uint8_t FORBIDDEN[4] = {0x44, 0x69, 0x66, 0x66};

// Where the motif stands on one image size (inclusive pixel coordinates).
struct Layout {
  int size;
  int pageLeft, pageTop, pageRight, pageBottom;
  int fold;                      // edge of the folded top-right corner
  std::vector<int> textRows;     // grey lines of "text" on the page
  int textLeft, textRight;
  int shaftLeft, shaftRight, shaftTop;
  int headTop, headLeft, headRight;  // widest row of the arrow head
};

struct Canvas {
  int size;
  std::vector<uint8_t> pixels;  // row-major, top row first
};

typedef bool (*Shape)(const Layout& layout, int x, int y);

bool InPage(const Layout& l, int x, int y) {
  if (x < l.pageLeft || x > l.pageRight || y < l.pageTop || y > l.pageBottom)
    return false;
  // The corner above the fold's diagonal is cut away.
  return (l.pageRight - x) + (y - l.pageTop) >= l.fold;
}

bool InFold(const Layout& l, int x, int y) {
  int foldLeft = l.pageRight - l.fold;
  int foldBottom = l.pageTop + l.fold;
  if (x < foldLeft || y > foldBottom) return false;
  // The folded flap: the triangle below the diagonal, inside the corner.
  return (x - foldLeft) <= (y - l.pageTop);
}

bool InArrow(const Layout& l, int x, int y) {
  if (y >= l.shaftTop && y < l.headTop)
    return x >= l.shaftLeft && x <= l.shaftRight;
  int row = y - l.headTop;
  if (row < 0) return false;
  int left = l.headLeft + row, right = l.headRight - row;
  return left <= right && x >= left && x <= right;
}

// FillShape(canvas, layout, shape, fill, edge): paints the shape with fill
// and its border (pixels with a 4-neighbour outside the shape) with edge.
void FillShape(Canvas* canvas, const Layout& layout, Shape shape,
               uint8_t fill, uint8_t edge) {
  for (int y = 0; y < canvas->size; ++y) {
    for (int x = 0; x < canvas->size; ++x) {
      if (!shape(layout, x, y)) continue;
      bool border = !shape(layout, x - 1, y) || !shape(layout, x + 1, y) ||
                    !shape(layout, x, y - 1) || !shape(layout, x, y + 1);
      canvas->pixels[y * canvas->size + x] = border ? edge : fill;
    }
  }
}

// Draw(layout): the page, its text lines, the fold, then the arrow on top.
Canvas Draw(const Layout& layout) {
  Canvas canvas;
  canvas.size = layout.size;
  canvas.pixels.assign(layout.size * layout.size, TRANSPARENT);
  FillShape(&canvas, layout, InPage, WHITE, BLACK);
  for (int row : layout.textRows)
    for (int x = layout.textLeft; x <= layout.textRight; ++x)
      if (InPage(layout, x, row) && !InFold(layout, x, row))
        canvas.pixels[row * layout.size + x] = GREY;
  FillShape(&canvas, layout, InFold, SILVER, BLACK);
  FillShape(&canvas, layout, InArrow, BLUE, NAVY);
  return canvas;
}

void PutU16(std::vector<uint8_t>* out, uint32_t value) {
  out->push_back(value & 0xFF);
  out->push_back((value >> 8) & 0xFF);
}

void PutU32(std::vector<uint8_t>* out, uint32_t value) {
  PutU16(out, value & 0xFFFF);
  PutU16(out, value >> 16);
}

size_t RowBytes(int bitsPerRow) { return ((bitsPerRow + 31) / 32) * 4; }

// EncodeImage(canvas): header, palette, colour bits and mask of one image.
std::vector<uint8_t> EncodeImage(const Canvas& canvas) {
  const int n = canvas.size;
  const size_t colourRow = RowBytes(n * BITS_PER_PIXEL);
  const size_t maskRow = RowBytes(n);
  std::vector<uint8_t> out;
  PutU32(&out, BITMAP_HEADER_SIZE);
  PutU32(&out, n);
  PutU32(&out, 2 * n);  // colour bits and mask stacked
  PutU16(&out, 1);      // planes
  PutU16(&out, BITS_PER_PIXEL);
  PutU32(&out, 0);      // no compression
  PutU32(&out, (colourRow + maskRow) * n);
  PutU32(&out, 0);      // horizontal resolution
  PutU32(&out, 0);      // vertical resolution
  PutU32(&out, 0);      // colours used: all 16
  PutU32(&out, 0);      // important colours: all
  for (const auto& rgb : PALETTE) {
    out.push_back(rgb[2]);
    out.push_back(rgb[1]);
    out.push_back(rgb[0]);
    out.push_back(0);
  }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(colourRow, 0);
    for (int x = 0; x < n; ++x) {
      uint8_t p = canvas.pixels[y * n + x];
      uint8_t index = p == TRANSPARENT ? BLACK : p;
      row[x / 2] |= (x % 2 == 0) ? (index << 4) : index;
    }
    out.insert(out.end(), row.begin(), row.end());
  }
  for (int y = n - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskRow, 0);
    for (int x = 0; x < n; ++x)
      if (canvas.pixels[y * n + x] == TRANSPARENT)
        row[x / 8] |= 0x80 >> (x % 8);
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

// EncodeIcon(images): the .ico directory followed by the images.
std::vector<uint8_t> EncodeIcon(const std::vector<Canvas>& canvases) {
  std::vector<std::vector<uint8_t>> images;
  for (const Canvas& c : canvases) images.push_back(EncodeImage(c));
  std::vector<uint8_t> out;
  PutU16(&out, 0);  // reserved
  PutU16(&out, ICON_TYPE);
  PutU16(&out, images.size());
  size_t offset = ICON_DIR_SIZE + ICON_DIR_ENTRY_SIZE * images.size();
  for (size_t i = 0; i < images.size(); ++i) {
    out.push_back(canvases[i].size);
    out.push_back(canvases[i].size);
    out.push_back(COLOUR_COUNT);
    out.push_back(0);  // reserved
    PutU16(&out, 1);   // planes
    PutU16(&out, BITS_PER_PIXEL);
    PutU32(&out, images[i].size());
    PutU32(&out, offset);
    offset += images[i].size();
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

bool HoldsForbidden(const std::vector<uint8_t>& bytes) {
  for (size_t i = 0; i + 4 <= bytes.size(); ++i)
    if (bytes[i] == FORBIDDEN[0] && bytes[i + 1] == FORBIDDEN[1] &&
        bytes[i + 2] == FORBIDDEN[2] && bytes[i + 3] == FORBIDDEN[3])
      return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mkicon <output.ico>\n");
    return 2;
  }
  const Layout large = {32, 5, 1, 22, 30, 6, {9, 12, 15, 18, 21}, 8, 19,
                        20, 25, 11, 22, 16, 29};
  const Layout small = {16, 2, 0, 11, 15, 4, {5, 7, 9}, 4, 9,
                        10, 12, 6, 11, 7, 15};
  std::vector<uint8_t> icon = EncodeIcon({Draw(large), Draw(small)});
  if (HoldsForbidden(icon)) {
    std::fprintf(stderr, "mkicon: the icon would hold the record magic\n");
    return 1;
  }
  std::ofstream file(argv[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(icon.data()), icon.size());
  if (!file) {
    std::fprintf(stderr, "mkicon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
