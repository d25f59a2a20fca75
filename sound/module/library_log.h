// The sound libraries' error messages, kept rather than printed: the last few of them explain a
// failed open in words of the library's own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tavik::sound {

// Keeps `text`; on stderr too when debug notes are wanted.
void RecordLibraryError(std::string_view source, std::string_view text);
// Counts errors recorded so far; pass it to LastLibraryErrorSince to see only newer ones.
std::uint64_t LibraryErrorMark();
// The latest error recorded after the mark, or "" when there is none.
std::string LastLibraryErrorSince(std::uint64_t mark);
// The earliest error recorded after the mark that is still kept, or "".
std::string FirstLibraryErrorSince(std::uint64_t mark);

}  // namespace tavik::sound
