// The notes file: the user's names and comments of one file as JSON, for sharing and for version
// control (README.md, "Notes files", describes it):
//
//   {"format":"x86dasm-notes","version":1,
//    "file":{"size":1536,"xxh3_128":"<32 hexadecimal digits>"},
//    "notes":[
//     {"offset":1024,"name":"start","comment":"entry point"},
//     {"offset":1040,"comment":"loops over the table"}
//    ]}
#pragma once

#include <string>
#include <vector>

#include "listing/note_index.h"
#include "notes/content_hash.h"
#include "notes/note_text.h"

namespace x86dasm {

// Writes the notes of index of the file with key to path (through a temporary file next to it,
// renamed at the end): one note a line, by offset.
NoteStatus ExportNotes(const std::string& path, const FileKey& key, const NoteIndex& index);

// Reads the notes file at path, made for the file with key, and checks all of it: the JSON, the
// format and version, the file's size and hash, each note's offset (inside the file, once) and
// texts. On success notes holds one change a name or comment (its after text); on the first
// problem nothing, and the message names the problem and where it is. The file is read in pieces,
// and no text is kept longer than a note may be.
NoteStatus ReadNotesFile(const std::string& path, const FileKey& key, std::vector<NoteChange>& notes);

}  // namespace x86dasm
