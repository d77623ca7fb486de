// Checks screenshots of the desktop program from their pixels. WINDOW.png is a screenshot of the
// main window; coordinates printed and taken are relative to the image.
//   start WINDOW.png      the listing text and the control bar pictures were drawn; prints "X Y",
//                         the centre of the rightmost picture (the entry point button)
//   entry WINDOW.png      the listing text and the call and jump reference colours were drawn
//   find call|jump|data WINDOW.png
//                         prints "X Y" of the first reference of that kind in the listing (the
//                         centre of the first group of its colour's pixels, top to bottom)
//   highlight call|jump|data WINDOW.png X Y
//                         the reference at (X, Y) is highlighted: white text on a box of its colour;
//                         prints the box as "LEFT TOP WIDTH HEIGHT"
//   line A.png YA B.png YB
//                         prints how many pixels differ between the listing line at YA in A and the
//                         one at YB in B ("top" for the first line); 0 when they show the same text
//   menu WINDOW.png       prints "DARK X Y": the text pixels of the menu bar and the centre of its
//                         rightmost item
//   dump SCREEN.png       a dump window is on the screen: a light-yellow area with four text lines;
//                         prints the area as "LEFT TOP WIDTH HEIGHT"
//   drawn WINDOW.png N    the window shows at least N lines of dark text
//   geometry WINDOW.png   prints "LEFT TOP PITCH": where the listing's lines start and their pitch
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
// capitals only, so lines never touch) has one run of rows with dark pixels per line. The runs are
// relative to the listing's top.
std::vector<Run> TextLineRuns(const QImage& img, const QRect& listing) {
  const QRect offsets(listing.left(), listing.top(), std::min(listing.width(), 80),
                      listing.height());
  return Runs(offsets.height(), 0, [&](int i) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(offsets.top() + i));
    for (int x = offsets.left(); x <= offsets.right(); ++x)
      if (Dark(line[x])) return true;
    return false;
  });
}

int CountTextLines(const QImage& img, const QRect& listing) {
  return int(TextLineRuns(img, listing).size());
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

// The line pitch of the listing: the most common distance between the starts of successive text
// lines; 0 when there are too few lines to tell.
int LinePitch(const QImage& img, const QRect& listing) {
  const std::vector<Run> runs = TextLineRuns(img, listing);
  std::vector<int> steps;
  for (size_t i = 1; i < runs.size(); ++i) steps.push_back(runs[i].first - runs[i - 1].first);
  if (steps.size() < 3) return 0;
  std::sort(steps.begin(), steps.end());
  return steps[steps.size() / 2];
}

// The listing line that holds row y: lines start at the listing's top, one pitch apart.
QRect LineAt(const QRect& listing, int pitch, int y) {
  const int k = (y - listing.top()) / pitch;
  return QRect(listing.left(), listing.top() + k * pitch, listing.width(), pitch);
}

// Pixels that differ between two equally sized areas.
int CountDifferent(const QImage& a, const QRect& ra, const QImage& b, const QRect& rb) {
  int n = 0;
  for (int dy = 0; dy < ra.height(); ++dy) {
    const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(ra.top() + dy));
    const QRgb* lb = reinterpret_cast<const QRgb*>(b.constScanLine(rb.top() + dy));
    for (int dx = 0; dx < ra.width(); ++dx) n += la[ra.left() + dx] != lb[rb.left() + dx];
  }
  return n;
}

// Bounding box of the pixels of one colour inside an area; empty when there are none.
QRect ColourBox(const QImage& img, const QRect& area, QRgb colour) {
  QRect box;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = area.left(); x <= area.right(); ++x)
      if (line[x] == colour) box |= QRect(x, y, 1, 1);
  }
  return box;
}

// Groups of columns of an area that have pixels of a colour; groups at least a character cell
// apart are separate.
std::vector<Run> ColourGroups(const QImage& img, const QRect& area, QRgb colour) {
  std::vector<bool> coloured(size_t(img.width()), false);
  for (int y = area.top(); y <= area.bottom(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = area.left(); x <= area.right(); ++x)
      if (row[x] == colour) coloured[size_t(x)] = true;
  }
  return Runs(img.width(), 6, [&](int x) { return bool(coloured[size_t(x)]); });
}

// Rows of an area with dark pixels, as runs: one per line of text.
std::vector<Run> DarkRowRuns(const QImage& img, const QRect& area) {
  return Runs(area.height(), 0, [&](int i) {
    const QRgb* line = reinterpret_cast<const QRgb*>(img.constScanLine(area.top() + i));
    for (int x = area.left(); x <= area.right(); ++x)
      if (Dark(line[x])) return true;
    return false;
  });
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

QImage Load(const char* path) {
  return QImage(QString::fromLocal8Bit(path)).convertToFormat(QImage::Format_RGB32);
}

int Fail(const char* path, const std::string& what) {
  std::fprintf(stderr, "%s: FAIL: %s\n", path, what.c_str());
  return 1;
}

bool ParseInt(const char* text, int& out) {
  char* end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || v < 0 || v > 100000) return false;
  out = int(v);
  return true;
}

bool KindColour(const std::string& kind, QRgb& colour) {
  if (kind == "call") colour = kCallColour;
  else if (kind == "jump") colour = kJumpColour;
  else if (kind == "data") colour = kDataColour;
  else return false;
  return true;
}

// The listing of a main window screenshot, or a failure message.
bool ListingOf(const QImage& img, const char* path, QRect& listing) {
  listing = FindListing(img);
  if (listing.height() >= 100 && listing.width() >= 200) return true;
  Fail(path, "no listing area (a white area of at least 200x100 pixels)");
  return false;
}

int CheckWindow(bool entry, const char* path) {
  const QImage img = Load(path);
  if (img.isNull()) return Fail(path, "cannot read the image");
  Report report;
  QRect listing;
  if (!ListingOf(img, path, listing)) return 1;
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

// The first reference of a colour: the topmost line with that colour, and in it the first group of
// coloured columns (groups are separated by at least a character cell).
int FindReference(QRgb colour, const std::string& kind, const char* path) {
  const QImage img = Load(path);
  if (img.isNull()) return Fail(path, "cannot read the image");
  QRect listing;
  if (!ListingOf(img, path, listing)) return 1;
  const int pitch = LinePitch(img, listing);
  if (pitch <= 0) return Fail(path, "too few listing lines to measure the line pitch");
  const QRect all = ColourBox(img, listing, colour);
  if (all.isEmpty()) return Fail(path, "no " + kind + " reference (no pixel of its colour)");
  const QRect line = LineAt(listing, pitch, all.top()).intersected(listing);
  const std::vector<Run> groups = ColourGroups(img, line, colour);
  const QRect ref =
      ColourBox(img, QRect(QPoint(groups.front().first, line.top()),
                           QPoint(groups.front().second, line.bottom())), colour);
  std::fprintf(stderr, "%s: first %s reference %dx%d at (%d,%d), line pitch %d\n", path,
               kind.c_str(), ref.width(), ref.height(), ref.left(), ref.top(), pitch);
  if (ref.width() < 16) return Fail(path, "the " + kind + " reference is too narrow for text");
  std::printf("%d %d\n", ref.center().x(), ref.center().y());
  return 0;
}

// A highlighted reference is drawn on a box of its colour: around (x, y) in its line most pixels
// have that colour, and the white text pixels lie inside the box.
int CheckHighlight(QRgb colour, const std::string& kind, const char* path, int x, int y) {
  const QImage img = Load(path);
  if (img.isNull()) return Fail(path, "cannot read the image");
  QRect listing;
  if (!ListingOf(img, path, listing)) return 1;
  if (!listing.contains(x, y)) return Fail(path, "the point is not in the listing");
  const int pitch = LinePitch(img, listing);
  if (pitch <= 0) return Fail(path, "too few listing lines to measure the line pitch");
  const QRect line = LineAt(listing, pitch, y).intersected(listing);
  const std::vector<Run> groups = ColourGroups(img, line, colour);
  const auto at = std::find_if(groups.begin(), groups.end(),
                               [&](const Run& g) { return g.first <= x && x <= g.second; });
  if (at == groups.end()) return Fail(path, "no " + kind + " colour at the point's column");
  const QRect box =
      ColourBox(img, QRect(QPoint(at->first, line.top()), QPoint(at->second, line.bottom())),
                colour);
  const int area = std::max(1, box.width() * box.height());
  const int filled = CountColour(img, box, colour);
  const int white = CountColour(img, box, kWhite);
  std::fprintf(stderr,
               "%s: %s reference box %dx%d at (%d,%d): %d%% of it %s colour, %d white pixels\n",
               path, kind.c_str(), box.width(), box.height(), box.left(), box.top(),
               filled * 100 / area, kind.c_str(), white);
  Report report;
  report.Require(box.width() >= 16, "no box of the " + kind + " colour around the point");
  report.Require(filled * 2 >= area, "the " + kind +
                                         " colour fills less than half of its box: the "
                                         "reference is drawn unhighlighted");
  report.Require(white >= kMinRefPixels, "no white text inside the " + kind + " box");
  const int status = report.Finish(path);
  if (status == 0) std::printf("%d %d %d %d\n", box.left(), box.top(), box.width(), box.height());
  return status;
}

int CompareLines(const char* pathA, const char* yA, const char* pathB, const char* yB) {
  const QImage a = Load(pathA), b = Load(pathB);
  if (a.isNull()) return Fail(pathA, "cannot read the image");
  if (b.isNull()) return Fail(pathB, "cannot read the image");
  QRect la, lb;
  if (!ListingOf(a, pathA, la) || !ListingOf(b, pathB, lb)) return 1;
  if (la.size() != lb.size()) return Fail(pathB, "its listing differs in size from " + std::string(pathA) + "'s");
  const int pitch = LinePitch(a, la);
  if (pitch <= 0 || LinePitch(b, lb) != pitch)
    return Fail(pathB, "no common line pitch with " + std::string(pathA));
  int ya = la.top(), yb = lb.top();
  if ((std::string(yA) != "top" && !ParseInt(yA, ya)) ||
      (std::string(yB) != "top" && !ParseInt(yB, yb)) || !la.contains(la.left(), ya) ||
      !lb.contains(lb.left(), yb))
    return Fail(pathB, "a line's row is not in the listing");
  const QRect lineA = LineAt(la, pitch, ya).intersected(la);
  const QRect lineB = LineAt(lb, pitch, yb).intersected(lb);
  if (lineA.size() != lineB.size()) return Fail(pathB, "the lines differ in size");
  const int dark = int(DarkRowRuns(a, lineA).size());
  if (dark == 0) return Fail(pathA, "the line has no text");
  std::printf("%d\n", CountDifferent(a, lineA, b, lineB));
  return 0;
}

// The menu bar: the rows above the control bar pictures.
int CheckMenu(const char* path) {
  const QImage img = Load(path);
  if (img.isNull()) return Fail(path, "cannot read the image");
  QRect listing;
  if (!ListingOf(img, path, listing)) return 1;
  const std::vector<QRect> pictures = FindPictures(img, listing.top());
  if (pictures.empty()) return Fail(path, "no control bar pictures below the menu bar");
  int below = listing.top();
  for (const QRect& p : pictures) below = std::min(below, p.top());
  const QRect bar(0, 0, img.width(), below - 2);
  if (bar.height() < 10) return Fail(path, "no room for a menu bar above the control bar");
  std::vector<bool> dark(size_t(img.width()), false);
  int count = 0;
  for (int y = bar.top(); y <= bar.bottom(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = bar.left(); x <= bar.right(); ++x) {
      if (!Dark(row[x])) continue;
      ++count;
      dark[size_t(x)] = true;
    }
  }
  // Items are separated by more than a space of their font.
  const std::vector<Run> items = Runs(img.width(), 10, [&](int x) { return bool(dark[size_t(x)]); });
  std::fprintf(stderr, "%s: menu bar %d rows high, %d text pixels, %zu items\n", path,
               bar.height(), count, items.size());
  if (items.size() < 4) return Fail(path, "fewer than 4 menu bar items");
  const Run last = items.back();
  std::printf("%d %d %d\n", count, (last.first + last.second) / 2, bar.height() / 2);
  return 0;
}

// The dump window's light yellow and its four lines of text.
int CheckDump(const char* path) {
  constexpr QRgb kDumpBackground = 0xFFFFFFDF;  // RGB(255,255,223)
  const QImage img = Load(path);
  if (img.isNull()) return Fail(path, "cannot read the image");
  const QRect box = ColourBox(img, img.rect(), kDumpBackground);
  if (box.isEmpty()) return Fail(path, "no pixel of the dump window's RGB(255,255,223)");
  const int filled = CountColour(img, box, kDumpBackground);
  // Lines of the dump: its offset column (":" and eight digits) has no descenders.
  const QRect offsets(box.left(), box.top(), std::min(box.width(), 80), box.height());
  const int lines = int(DarkRowRuns(img, offsets).size());
  std::fprintf(stderr, "%s: light-yellow area %dx%d at (%d,%d), %d%% filled, %d text lines\n",
               path, box.width(), box.height(), box.left(), box.top(),
               filled * 100 / std::max(1, box.width() * box.height()), lines);
  Report report;
  report.Require(filled * 2 >= box.width() * box.height(),
                 "the light-yellow pixels are scattered, not one window's background");
  report.Require(lines == 4, "expected 4 lines of dump text, found " + std::to_string(lines));
  const int status = report.Finish(path);
  if (status == 0) std::printf("%d %d %d %d\n", box.left(), box.top(), box.width(), box.height());
  return status;
}

int CheckDrawn(const char* path, int minLines) {
  const QImage img = Load(path);
  if (img.isNull()) return Fail(path, "cannot read the image");
  int dark = 0;
  for (int y = 0; y < img.height(); ++y) {
    const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
    for (int x = 0; x < img.width(); ++x) dark += Dark(row[x]);
  }
  const int lines = int(DarkRowRuns(img, img.rect()).size());
  std::fprintf(stderr, "%s: %dx%d, %d dark pixels in %d lines\n", path, img.width(), img.height(),
               dark, lines);
  if (dark < kMinRefPixels * 5) return Fail(path, "nearly no dark pixels: the window is empty");
  if (lines < minLines)
    return Fail(path, std::to_string(lines) + " lines of text, expected at least " +
                          std::to_string(minLines));
  return 0;
}

int ListingGeometry(const char* path) {
  const QImage img = Load(path);
  if (img.isNull()) return Fail(path, "cannot read the image");
  QRect listing;
  if (!ListingOf(img, path, listing)) return 1;
  const int pitch = LinePitch(img, listing);
  if (pitch <= 0) return Fail(path, "too few lines of text to tell their pitch");
  std::printf("%d %d %d\n", listing.left(), listing.top(), pitch);
  return 0;
}

int Usage() {
  std::fprintf(stderr,
               "usage: x86dasm_check_shot start|entry WINDOW.png\n"
               "       x86dasm_check_shot find call|jump|data WINDOW.png\n"
               "       x86dasm_check_shot highlight call|jump|data WINDOW.png X Y\n"
               "       x86dasm_check_shot line A.png YA|top B.png YB|top\n"
               "       x86dasm_check_shot menu WINDOW.png\n"
               "       x86dasm_check_shot dump SCREEN.png\n"
               "       x86dasm_check_shot drawn WINDOW.png MIN-LINES\n"
               "       x86dasm_check_shot geometry WINDOW.png\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string mode = argv[1];
  int qtArgc = 1;
  QGuiApplication app(qtArgc, argv);
  QRgb colour = 0;
  int x = 0, y = 0;
  if ((mode == "start" || mode == "entry") && argc == 3) return CheckWindow(mode == "entry", argv[2]);
  if (mode == "find" && argc == 4 && KindColour(argv[2], colour))
    return FindReference(colour, argv[2], argv[3]);
  if (mode == "highlight" && argc == 6 && KindColour(argv[2], colour) && ParseInt(argv[4], x) &&
      ParseInt(argv[5], y))
    return CheckHighlight(colour, argv[2], argv[3], x, y);
  if (mode == "line" && argc == 6) return CompareLines(argv[2], argv[3], argv[4], argv[5]);
  if (mode == "menu" && argc == 3) return CheckMenu(argv[2]);
  if (mode == "dump" && argc == 3) return CheckDump(argv[2]);
  if (mode == "drawn" && argc == 4 && ParseInt(argv[3], x)) return CheckDrawn(argv[2], x);
  if (mode == "geometry" && argc == 3) return ListingGeometry(argv[2]);
  return Usage();
}
