// For the options harness: the NTSC filter tables, a fixed function of
// their preset, are built once per preset and copied after that. The option
// reader builds them whenever another preset is chosen or the game is
// loaded again, which would be most of the work of an input. Linked with
// --wrap for both table builders.
#include <cstdlib>
#include <cstring>
#include "video/ntsc.h"

extern "C" void __real__Z13sms_ntsc_initP14sms_ntsc_tablePK10ntsc_setup(sms_ntsc_table *, const ntsc_setup *);
extern "C" void __real__Z12md_ntsc_initP13md_ntsc_tablePK10ntsc_setup(md_ntsc_table *, const ntsc_setup *);

namespace {
struct built {
  const ntsc_setup *setup;
  void *table;
};
enum { KEPT = 8 };

// copies the table built before for this preset; false when there is none
template <typename T> bool from_cache(built (&cache)[KEPT], T *table, const ntsc_setup *setup) {
  for (built &b : cache)
    if (b.table && b.setup == setup) {
      memcpy(table, b.table, sizeof(T));
      return true;
    }
  return false;
}

template <typename T> void keep(built (&cache)[KEPT], const T *table, const ntsc_setup *setup) {
  for (built &b : cache)
    if (!b.table) {
      b.table = malloc(sizeof(T));
      if (b.table) {
        memcpy(b.table, table, sizeof(T));
        b.setup = setup;
      }
      return;
    }
}

built sms_built[KEPT], md_built[KEPT];
} // namespace

extern "C" void __wrap__Z13sms_ntsc_initP14sms_ntsc_tablePK10ntsc_setup(sms_ntsc_table *table,
                                                                        const ntsc_setup *setup) {
  if (from_cache(sms_built, table, setup)) return;
  __real__Z13sms_ntsc_initP14sms_ntsc_tablePK10ntsc_setup(table, setup);
  keep(sms_built, table, setup);
}

extern "C" void __wrap__Z12md_ntsc_initP13md_ntsc_tablePK10ntsc_setup(md_ntsc_table *table, const ntsc_setup *setup) {
  if (from_cache(md_built, table, setup)) return;
  __real__Z12md_ntsc_initP13md_ntsc_tablePK10ntsc_setup(table, setup);
  keep(md_built, table, setup);
}
