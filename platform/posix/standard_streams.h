#pragma once

namespace cliptidy {

// Opens /dev/null on each of descriptors 0, 1 and 2 that a launcher left closed. Called first:
// otherwise the display's connection may land on one of them, and later be taken for a stream.
void open_missing_standard_streams();

}  // namespace cliptidy
