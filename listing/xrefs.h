// Cross-references: for a file offset, the instructions of the image's code whose references (as
// the listing's reference analysis finds them: calls, jumps, far calls and jumps, data addresses
// with the later addresses of a pointer chain) target it. The code is listed as the printer lists
// it from the first byte of each code range; the scan runs over a read-only image with no global
// state, reports progress and can be stopped.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "listing/lines.h"
#include "listing/references.h"
#include "listing/work.h"
#include "pe/image_view.h"
#include "pe/pe.h"

namespace x86dasm {

// A piece of the file listed as code: [begin, end), file offsets.
struct CodeRange {
  uint32_t begin = 0, end = 0;
  friend bool operator==(const CodeRange&, const CodeRange&) = default;
};

// The code of an image. PE image: every section whose header (as the image properties list them)
// has the code or the executable flag, from its PointerToRawData for SizeOfRawData bytes, cut at
// the end of the file, in table order; empty ones are left out. DOS program: the load module, from
// the end of the MZ header to the end of the module that the header's page counts give (to the end
// of the file when they give none inside it). Any other file: the whole file.
std::vector<CodeRange> FindCodeRanges(ImageView image, ImageKind kind);

// Every reference of the code, as (target file offset, file offset of the instruction line),
// eight bytes each.
class XrefIndex {
 public:
  // The lines that refer to one target, in file order, each once: a view into the index, valid
  // while the index lives.
  class Sources {
   public:
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    uint32_t operator[](size_t i) const { return uint32_t(first_[i]); }

   private:
    friend class XrefIndex;
    const uint64_t* first_ = nullptr;
    size_t size_ = 0;
  };
  Sources SourcesIn(uint32_t target) const;
  // The same lines as a list of their own.
  std::vector<uint32_t> SourcesOf(uint32_t target) const;
  // References in the index (one per target and line).
  size_t Size() const { return entries_.size(); }

 private:
  friend bool BuildXrefIndex(const ListingSettings&, const ReferenceContext&,
                             std::span<const CodeRange>, XrefIndex&, const WorkControl&);
  std::vector<uint64_t> entries_;  // target << 32 | line, sorted, no duplicates
};

// Lists the ranges with settings and records the references that the analysis finds in each
// instruction line (string and tail lines hold none) with context; a call or jump targets the
// file offset that following it goes to, a data address the file offset of its data. Settings
// and context must describe the same image and decoding mode. Returns false, with out empty,
// when the caller stopped the work.
bool BuildXrefIndex(const ListingSettings& settings, const ReferenceContext& context,
                    std::span<const CodeRange> ranges, XrefIndex& out, const WorkControl& work = {});

// The same scan for one target without an index: the lines that refer to it, in file order, each
// once. Returns false when the caller stopped the work.
bool FindXrefsTo(const ListingSettings& settings, const ReferenceContext& context,
                 std::span<const CodeRange> ranges, uint32_t target, std::vector<uint32_t>& sources,
                 const WorkControl& work = {});

}  // namespace x86dasm
