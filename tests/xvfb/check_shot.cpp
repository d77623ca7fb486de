// Checks a screenshot of the main window from its pixels.
//   x86dasm_check_shot start WINDOW.png   the listing text and the control bar pictures were drawn;
//                                         prints "X Y", the centre of the rightmost picture (the
//                                         entry point button), relative to the window
//   x86dasm_check_shot entry WINDOW.png   the listing text and the call and jump reference colours
//                                         were drawn
// Exit status 0 when the check passes, 1 with the reasons on stderr when it fails, 2 on bad use.
#include <QGuiApplication>
#include <QImage>
#include <QRect>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// The reference colours of the listing and its text colour.
constexpr QRgb kBlack = 0xFF000000;
constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kCallColour = 0xFF20A020;  // RGB(32,160,32)
constexpr QRgb kJumpColour = 0xFF23AFAF;  // RGB(35,175,175)
constexpr QRgb kDataColour = 0xFF0000FF;  // RGB(0,0,255)

// Fewest exact-colour pixels that count as a drawn reference: a few glyphs' worth.
constexpr int kMinRefPixels = 20;
// A listing in a window of the program's size shows about 30 lines.
constexpr int kMinTextLines = 20;
// Offsets, bytes, mnemonics and operands span some 40 character cells of 8 pixels or more.
constexpr int kMinTextWidth = 300;

using Run = std::pair<int, int>;  // first, last (inclusive)

// Runs of indices where `on` holds, joining runs separated by at most `gap` indices.
template <typename Pred>
std::vector<Run> Runs(int count, int gap, Pred on) {
  std::vector<Run> runs;
  for (int i = 0; i < count; ++i) {
    if (!on(i)) continue;
    if (!runs.empty() && i - runs.back().second - 1 <= gap) runs.back().second = i;
    else runs.push_back({i, i});
  }
  return runs;
}

Run Longest(const std::vector<Run>& runs) {
  Run best{0, -1};
  for (const Run& r : runs)
    if (r.second - r.first > best.second - best.first) best = r;
  return best;
}

bool Saturated(QRgb c) {
  const int hi = std::max({qRed(c), qGreen(c), qBlue(c)});
  const int lo = std::min({qRed(c), qGreen(c), qBlue(c)});
  return hi - lo >= 64;
}

// The listing: the longest run of rows with at least half as many white pixels as the whitest row
// (a blank line of the listing), and across them the longest run of
// columns that are white in at least a quarter of those rows (text columns are partly white,
// frames and scroll bars not at all).
QRect FindListing(const QImage& img) {
  const int w = img.width(), h = img.height();
  std::vector<int> rowWhite(size_t(h), 0);
  for (int y = 0; y < h; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) rowWhite[size_t(y)] += line[x] == kWhite;
  }
  const int most = *std::max_element(rowWhite.begin(), rowWhite.end());
  const Run rows = Longest(Runs(h, 1, [&](int y) { return rowWhite[size_t(y)] * 2 >= most; }));
  if (most == 0 || rows.second < rows.first) return {};
  const int rh = rows.second - rows.first + 1;
  std::vector<int> colWhite(size_t(w), 0);
  for (int y = rows.first; y <= rows.second; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x) colWhite[size_t(x)] += line[x] == kWhite;
  }
  const Run cols = Longest(Runs(w, 1, [&](int x) { return colWhite[size_t(x)] * 4 >= rh; }));
  if (cols.second < cols.first) return {};
  return QRect(QPoint(cols.first, rows.first), QPoint(cols.second, rows.second));
}

int CountColour(const QImage& img, const QRect& r, QRgb colour) {
  int n = 0;
  for (int y = r.top(); y <= r.bottom(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = r.left(); x <= r.right(); ++x) n += line[x] == colour;
  }
  return n;
}

// Text pixels: black and the dark shades of its anti-aliased edges.
bool Dark(QRgb c) { return qGray(c) < 128; }

// Lines of text of the listing: the offset column (its first ten character cells, digits and
// capitals only, so lines never touch) has one run of rows with dark pixels per line.
int CountTextLines(const QImage& img, const QRect& listing) {
  const QRect offsets(listing.left(), listing.top(), std::min(listing.width(), 80),
                      listing.height());
  return int(Runs(offsets.height(), 0, [&](int i) {
               const QRgb* line =
                   reinterpret_cast<const QRgb*>(img.constScanLine(offsets.top() + i));
               for (int x = offsets.left(); x <= offsets.right(); ++x)
                 if (Dark(line[x])) return true;
               return false;
             }).size());
}

// Width of the text: from the leftmost to the rightmost column with dark pixels.
int TextWidth(const QImage& img, const QRect& listing) {
  int left = listing.right() + 1, right = listing.left() - 1;
  for (int y = listing.top(); y <= listing.bottom(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = listing.left(); x <= listing.right(); ++x) {
      if (!Dark(line[x])) continue;
      left = std::min(left, x);
      right = std::max(right, x);
    }
  }
  return std::max(0, right - left + 1);
}

// Pictures of the control bar: groups of columns with coloured pixels above the listing.
std::vector<QRect> FindPictures(const QImage& img, int above) {
  const int w = img.width();
  std::vector<QRect> boxes;
  std::vector<bool> coloured(size_t(w), false);
  for (int y = 0; y < above; ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < w; ++x)
      if (Saturated(line[x])) coloured[size_t(x)] = true;
  }
  for (const Run& cols : Runs(w, 4, [&](int x) { return bool(coloured[size_t(x)]); })) {
    QRect box;
    for (int y = 0; y < above; ++y) {
      const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
      for (int x = cols.first; x <= cols.second; ++x)
        if (Saturated(line[x])) box |= QRect(x, y, 1, 1);
    }
    boxes.push_back(box);
  }
  return boxes;
}

struct Report {
  std::vector<std::string> failures;
  void Require(bool ok, const std::string& what) {
    if (!ok) failures.push_back(what);
  }
  int Finish(const char* path) const {
    for (const std::string& f : failures) std::fprintf(stderr, "%s: FAIL: %s\n", path, f.c_str());
    return failures.empty() ? 0 : 1;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 || (std::string(argv[1]) != "start" && std::string(argv[1]) != "entry")) {
    std::fprintf(stderr, "usage: x86dasm_check_shot start|entry WINDOW.png\n");
    return 2;
  }
  const bool entry = std::string(argv[1]) == "entry";
  const char* path = argv[2];
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  const QImage img = QImage(QString::fromLocal8Bit(path)).convertToFormat(QImage::Format_RGB32);
  if (img.isNull()) {
    std::fprintf(stderr, "%s: FAIL: cannot read the image\n", path);
    return 1;
  }
  Report report;
  const QRect listing = FindListing(img);
  if (listing.height() < 100 || listing.width() < 200) {
    std::fprintf(stderr, "%s: FAIL: no listing area (a white area of at least 200x100 pixels)\n",
                 path);
    return 1;
  }
  const int black = CountColour(img, listing, kBlack);
  const int lines = CountTextLines(img, listing);
  const int width = TextWidth(img, listing);
  const int call = CountColour(img, listing, kCallColour);
  const int jump = CountColour(img, listing, kJumpColour);
  const int data = CountColour(img, listing, kDataColour);
  const std::vector<QRect> pictures = FindPictures(img, listing.top());
  std::fprintf(stderr,
               "%s: listing %dx%d at (%d,%d): %d text lines %d pixels wide, black %d, "
               "call %d, jump %d, data %d pixels; %zu coloured pictures above it\n",
               path, listing.width(), listing.height(), listing.left(), listing.top(), lines,
               width, black, call, jump, data, pictures.size());

  report.Require(lines >= kMinTextLines, "listing text: " + std::to_string(lines) +
                                             " lines of text, expected at least " +
                                             std::to_string(kMinTextLines));
  report.Require(width >= kMinTextWidth,
                 "listing text: " + std::to_string(width) + " pixels wide, expected at least " +
                     std::to_string(kMinTextWidth) + " (offsets, bytes and instructions)");
  if (entry) {
    report.Require(call >= kMinRefPixels,
                   "call references: " + std::to_string(call) + " pixels of RGB(32,160,32)");
    report.Require(jump >= kMinRefPixels,
                   "jump references: " + std::to_string(jump) + " pixels of RGB(35,175,175)");
  } else {
    // Open, three views, string search and entry point carry colour; the offset pictures not.
    report.Require(pictures.size() >= 6, "control bar: " + std::to_string(pictures.size()) +
                                             " coloured pictures, expected at least 6");
  }
  const int status = report.Finish(path);
  if (status == 0 && !entry) {
    const QRect ep = pictures.back();
    std::printf("%d %d\n", ep.center().x(), ep.center().y());
  }
  return status;
}
