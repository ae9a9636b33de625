// One member of a zip archive.
#pragma once
#include "core/shared.h"

// Reads the member called name (its path inside the archive) of the zip
// file archive into buffer: stored or deflated, not encrypted, at most
// maxsize bytes uncompressed, every offset and size checked against the
// file. Returns the member's size, 0 when it cannot be read whole. Logs
// nothing.
int zip_read_entry(const char *archive, const char *name, u8 *buffer, int maxsize);
