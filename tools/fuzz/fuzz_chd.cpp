// CHD images: the input is the image file. It is opened as the Mega CD's
// disc (header, hunk map and track metadata), then its hunks are decoded
// (a bounded amount of data) and sectors of the first track read through
// the drive. No machine runs.
#include "fuzz_host.h"
#include "cart/md_cart.h"
#include "cd/chd.h"
#include <cstring>
#include <unistd.h>

// decoded bytes per input, to keep an execution short
#define HUNK_BUDGET (64u << 10)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  fuzz_host_init();
  // a new file each time: rewriting one in place makes the file system flush it
  unlink((fuzz_dir() + "/disc.chd").c_str());
  std::string path = fuzz_write("disc.chd", data, size);
  cd_drive &drive = ext.cd_hw.cdd;
  char header[CD_DISC_HEADER_BYTES];
  if (cdd_load(path.c_str(), header) == 1) {
    const chd_header *h = chd_get_header(drive.chd_image);
    u32 hunks = h->totalhunks, budget = HUNK_BUDGET / h->hunkbytes + 1;
    for (u32 i = 0; i < hunks && i < budget; i++) chd_read(drive.chd_image, i, drive.chd_hunk);
    // the last hunks too, where a damaged map most often points
    for (u32 i = hunks > budget ? hunks - 2 : hunks; i < hunks; i++) chd_read(drive.chd_image, i, drive.chd_hunk);
    drive.chd_cached_hunk = -1;
    drive.current_track = 0;
    u8 sector[2048];
    cd_track &t = drive.toc.track_list[0];
    for (s32 f : {t.start_frame, t.start_frame + 1, t.end_frame - 1, t.end_frame}) {
      drive.pickup_frame = f;
      cdd_read_data(sector);
    }
  }
  cdd_unload();
  return 0;
}
