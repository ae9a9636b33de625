// Reader of CHD ("MComprHD") disc images on an already opened file stream:
// header, metadata and hunks, with the codecs of CD images: deflate, LZMA,
// Huffman, FLAC and Zstandard, whole or in their CD forms.
#pragma once
#include "core/shared.h"

struct RFILE;
struct chd_file;

typedef int chd_error;
enum {
  CHDERR_NONE = 0,
  CHDERR_OUT_OF_MEMORY,
  CHDERR_INVALID_FILE,
  CHDERR_INVALID_PARAMETER,
  CHDERR_INVALID_DATA,
  CHDERR_REQUIRES_PARENT,
  CHDERR_READ_ERROR,
  CHDERR_HUNK_OUT_OF_RANGE,
  CHDERR_DECOMPRESSION_ERROR,
  CHDERR_UNSUPPORTED_VERSION,
  CHDERR_UNSUPPORTED_FORMAT,
  CHDERR_METADATA_NOT_FOUND
};

#define CHD_OPEN_READ 1

#define CHD_CODEC_ZLIB 0x7a6c6962u    // 'zlib'
#define CHD_CODEC_LZMA 0x6c7a6d61u    // 'lzma'
#define CHD_CODEC_CD_ZLIB 0x63647a6cu // 'cdzl'
#define CHD_CODEC_CD_LZMA 0x63646c7au // 'cdlz'
#define CHD_CODEC_CD_FLAC 0x6364666cu // 'cdfl'
#define CHD_CODEC_HUFF 0x68756666u    // 'huff'
#define CHD_CODEC_FLAC 0x666c6163u    // 'flac'
#define CHD_CODEC_ZSTD 0x7a737464u    // 'zstd'
#define CHD_CODEC_CD_ZSTD 0x63647a73u // 'cdzs'

#define CDROM_TRACK_METADATA_TAG 0x43485452u  // 'CHTR'
#define CDROM_TRACK_METADATA2_TAG 0x43485432u // 'CHT2'

#define CHD_CD_FRAME_BYTES 2448

struct chd_header {
  u32 length;
  u32 version;
  u32 flags;
  u32 compression[4];
  u32 hunkbytes;
  u32 totalhunks;
  u64 logicalbytes;
  u64 metaoffset;
  u64 mapoffset;
  u32 unitbytes;
};

chd_error chd_open_file(RFILE *file, int mode, chd_file *parent, chd_file **chd);
void chd_close(chd_file *chd);
const chd_header *chd_get_header(chd_file *chd);
chd_error chd_get_metadata(chd_file *chd, u32 searchtag, u32 searchindex, void *output, u32 outputlen, u32 *resultlen,
                           u32 *resulttag, u8 *resultflags);
chd_error chd_read(chd_file *chd, u32 hunknum, void *buffer);
// Rebuilds the sync pattern's P and Q parity (ECC) of a mode 1 sector of 2,352 bytes.
void chd_cd_ecc_generate(u8 *sector);
