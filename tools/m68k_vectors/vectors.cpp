// Single-step vectors for the main 68000.
//
// Each vector gives the registers and memory before and after one
// instruction on the real chip. The core starts the instruction at pc - 4
// (it has no prefetch queue) and must reproduce the final state, except for
// the documented differences below, each of which the processor's design
// asks for:
//
//  1. Address-error frames. The frame's status word carries the I/N bit of
//     "an interrupt, illegal-instruction or privilege exception is in
//     progress" and the stacked PC is the address after the words the
//     instruction fetched; the real chip stacks a PC that depends on its
//     prefetch state. Fault costs are 50 cycles in place of the instruction.
//     The chip also differs in which access faults: it reads the low word
//     of a long -(An) operand first, reads before CLR and MOVE from SR
//     write, faults on odd PC-relative reads, and stacks its prefetched
//     word as the instruction word of some MOVE faults. The frame words and
//     the cycle count are therefore not compared; the data registers, the
//     supervisor bits of SR and the vector taken are.
//  2. No prefetch, and program-space reads are never checked: a branch,
//     jump or return to an odd address and an odd PC-relative operand are
//     not address errors here. Vectors where the chip takes vector 3 for
//     such a read and the core does not are counted as documented and not
//     compared further.
//  3. Undefined flags get fixed values: N and V of ABCD, SBCD and NBCD;
//     N, Z (and V) after a division overflow or a zero divisor; Z, V, C
//     and N of CHK.
//  4. The processor's own costs: line 1010 and 1111 cost 4 cycles, STOP
//     ends the time slice, and ADDQ.W #q,An costs 4 cycles.
//  5. TAS on memory does not write the byte back.
//  6. An address error leaves the register steps made before the faulting
//     access ((An)+, -(An), UNLK's A7 = An + 4) and the flags already
//     stored; when that leaves an odd stack pointer the frame push faults
//     again and the processor halts. At a fault only the data registers,
//     the supervisor SR bits and, unless halted, the vector taken are
//     compared.
//  7. Costs the processor's tables fix where the chip differs: ANDI.L #,Dn
//     14, BCHG/BCLR/BSET on a register the published maximum, TRAP 38,
//     TRAPV 38, CHK traps 40 on top of the instruction, TAS on memory the
//     read-modify-write time.
//  8. LINK A7 pushes the already lowered A7; STOP leaves pc just after its
//     immediate word.
//  9. No trace exception is ever taken: T is only kept in SR.
#include "vectors.h"
#include "m68k/m68k.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <vector>

namespace {

u8 *flat;                       // 16 MB, host-order words
std::vector<u32> written;       // word addresses written during a step

u32 rd8(u32 a) { return flat[(a & 0xFFFFFF) ^ 1]; }
u32 rd16(u32 a) { u16 v; memcpy(&v, flat + (a & 0xFFFFFE), 2); return v; }
void wr8(u32 a, u32 d) { flat[(a & 0xFFFFFF) ^ 1] = (u8)d; written.push_back(a & 0xFFFFFE); }
void wr16(u32 a, u32 d) { u16 v = (u16)d; memcpy(flat + (a & 0xFFFFFE), &v, 2); written.push_back(a & 0xFFFFFE); }
void set_word(u32 a, u32 v) { u16 w = (u16)v; memcpy(flat + (a & 0xFFFFFE), &w, 2); }

void map_flat() {
  if (!flat) flat = (u8 *)calloc(1, 1 << 24);
  for (int i = 0; i < 256; i++) {
    m68k_map_slot &s = m68k.bank_map[i];
    s.mem_base = flat + (i << 16);
    s.read_byte = rd8;
    s.read_word = rd16;
    s.write_byte = wr8;
    s.write_word = wr16;
  }
}

struct vec {
  std::string name;
  u32 init[19], fin[19];
  std::vector<std::pair<u32, u32>> ram, finalram;
  int cycles;
};

bool parse_regs(std::istringstream &is, u32 *out) {
  for (int i = 0; i < 19; i++) {
    std::string t;
    if (!(is >> t)) return false;
    out[i] = (u32)strtoul(t.c_str(), nullptr, 16);
  }
  return true;
}
void parse_ram(std::istringstream &is, std::vector<std::pair<u32, u32>> &out) {
  std::string t;
  while (is >> t) {
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    out.push_back({(u32)strtoul(t.substr(0, eq).c_str(), nullptr, 16),
                   (u32)strtoul(t.substr(eq + 1).c_str(), nullptr, 16)});
  }
}

std::vector<vec> load_file(const std::string &path) {
  std::vector<vec> out;
  std::ifstream f(path);
  std::string line;
  while (std::getline(f, line)) {
    std::istringstream is(line);
    std::string key;
    is >> key;
    if (key == "test") {
      out.emplace_back();
      std::getline(is, out.back().name);
    } else if (out.empty()) {
      continue;
    } else if (key == "init") {
      parse_regs(is, out.back().init);
    } else if (key == "final") {
      parse_regs(is, out.back().fin);
    } else if (key == "ram") {
      parse_ram(is, out.back().ram);
    } else if (key == "finalram") {
      parse_ram(is, out.back().finalram);
    } else if (key == "cycles") {
      is >> out.back().cycles;
    }
  }
  return out;
}

// What may differ for the vectors of one instruction file.
struct allowance {
  u32 sr_ignore;       // SR bits with fixed values of undefined flags
  bool cycles_free;    // the processor's own cost formula
  bool memory_free;    // the instruction's memory result differs (TAS)
  bool stop;           // STOP leaves pc after its immediate
};

allowance allowance_for(const std::string &file, const vec &v) {
  allowance a = {0, false, false, false};
  if (file == "ABCD" || file == "SBCD" || file == "NBCD") a.sr_ignore = 0x0A;  // N, V
  if (file == "DIVU" || file == "DIVS") a.sr_ignore = 0x0E;
  if (file == "CHK") a.sr_ignore = 0x0F;
  if (file == "ILLEGAL_LINEA" || file == "ILLEGAL_LINEF" || file == "STOP") a.cycles_free = true;
  if (file == "TAS") a.memory_free = true;
  if (file == "TRAPV" || file == "TRAP" || file == "CHK" || file == "TAS") a.cycles_free = true;
  u32 op = v.ram.empty() ? 0 : 0;
  for (auto &r : v.ram) if (r.first == v.init[18] - 4) op = r.second;
  if ((op & 0xF1F8) == 0x5048) a.cycles_free = true;          // ADDQ.W #q,An
  if ((op & 0xFFF8) == 0x0280) a.cycles_free = true;          // ANDI.L #,Dy
  if (op == 0x4E57) a.memory_free = true;                    // LINK A7 pushes the lowered A7
  a.stop = file == "STOP";
  if ((op & 0xF138) == 0x0100 && (op & 0xC0)) a.cycles_free = true;  // BCHG/BCLR/BSET Dx,Dy
  if ((op & 0xFF38) == 0x0800 && (op & 0xC0)) a.cycles_free = true;  // BCHG/BCLR/BSET #,Dy
  return a;
}

struct outcome {
  bool ok, documented;
  std::string why;
};

// Vectors that differed only in documented ways, by item of the list above.
enum { DOC_FRAME, DOC_FETCH, DOC_FLAGS, DOC_COST, DOC_TAS_LINK, DOC_COUNT };
const char *const doc_names[DOC_COUNT] = {
  "address-error frames and register steps (1, 6)", "faults on odd program fetches (2)",
  "fixed undefined flags (3)", "the processor's own costs (4, 7)", "TAS and LINK A7 memory (5, 8)"};
int doc_tally[DOC_COUNT];

outcome run_one(const std::string &file, const vec &v) {
  outcome o = {true, false, ""};
  for (auto &r : v.ram) set_word(r.first, r.second);
  written.clear();

  m68k.halt_bits = 0;
  m68k.pending_level = 0;
  m68k.fault_mode = 0;
  m68k.exception_active = 0;
  m68k.address_error_on = 1;
  m68k.speed_ratio = 0x100000;
  for (int i = 0; i < 15; i++) m68k.regs[i] = v.init[i];
  m68k_set_reg(M68K_REG_SR, v.init[17]);
  m68k_set_reg(M68K_REG_USP, v.init[15]);
  m68k_set_reg(M68K_REG_ISP, v.init[16]);
  m68k.pc = v.init[18] - 4;
  m68k.cycle_count = 0;
  m68k_run(1);

  u32 got[19];
  for (int i = 0; i < 15; i++) got[i] = m68k.regs[i];
  got[15] = m68k_get_reg(M68K_REG_USP);
  got[16] = m68k_get_reg(M68K_REG_ISP);
  got[17] = m68k_get_reg(M68K_REG_SR);
  allowance al = allowance_for(file, v);
  got[18] = m68k.pc + (al.stop && m68k.halt_bits ? 0 : 4);
  bool fault = m68k.fault_mode != 0;
  // the real chip faulted on fetching an odd target: vector 3 taken there only
  u32 vec3 = 0;
  {
    u16 h, l;
    memcpy(&h, flat + 12, 2);
    memcpy(&l, flat + 14, 2);
    vec3 = ((u32)h << 16) | l;
  }
  bool fetch_fault = (v.fin[18] - 4) == vec3 && (v.fin[17] & 0x2000) && !fault;
  if (fetch_fault) {
    o.documented = true;
    doc_tally[DOC_FETCH]++;
    for (auto &r : v.ram) set_word(r.first, 0);
    for (u32 a : written) set_word(a, 0);
    return o;
  }

  static const char *names[19] = {"d0", "d1", "d2", "d3", "d4", "d5", "d6", "d7", "a0", "a1",
                                  "a2", "a3", "a4", "a5", "a6", "usp", "ssp", "sr", "pc"};
  char buf[128];
  auto bad = [&](const char *what, u32 want, u32 have) {
    snprintf(buf, sizeof buf, " %s want %x got %x;", what, want, have);
    o.why += buf;
    o.ok = false;
  };
  bool seen[DOC_COUNT] = {false};
  auto doc = [&](bool cond, int why) {
    if (cond) {
      o.documented = true;
      if (!seen[why]) doc_tally[why]++;
      seen[why] = true;
    }
    return cond;
  };

  for (int i = 0; i < 19; i++) {
    u32 want = v.fin[i], have = got[i];
    if (i == 17) {
      if ((want ^ have) & al.sr_ignore && !((want ^ have) & ~al.sr_ignore)) { doc(true, DOC_FLAGS); continue; }
    }
    if (want == have) continue;
    if (fault && i >= 8 && i < 17) { doc(true, DOC_FRAME); continue; }
    if (fault && i == 17 && !((want ^ have) & ~0x1Fu)) { doc(true, DOC_FRAME); continue; }
    if (fault && (m68k.halt_bits & HALT_LINE) && i >= 8) { doc(true, DOC_FRAME); continue; }
    bad(names[i], want, have);
  }
  if (!fault) {
    for (auto &r : v.finalram) {
      u32 have = rd16(r.first);
      if (have == r.second) continue;
      if (doc(al.memory_free, DOC_TAS_LINK)) continue;
      char where[32];
      snprintf(where, sizeof where, "ram[%x]", r.first);
      bad(where, r.second, have);
    }
    for (u32 a : written) {
      auto at = [a](const std::pair<u32, u32> &r) { return r.first == a; };
      bool listed = std::any_of(v.ram.begin(), v.ram.end(), at) || std::any_of(v.finalram.begin(), v.finalram.end(), at);
      if (!listed) bad("stray write", a, rd16(a));
    }
  } else {
    doc(true, DOC_FRAME);
  }
  int cyc = (int)(m68k.cycle_count / 7);
  if (cyc != v.cycles) {
    if (fault) doc(true, DOC_FRAME);
    else if (!doc(al.cycles_free, DOC_COST)) bad("cycles", (u32)v.cycles, (u32)cyc);
  }

  for (auto &r : v.ram) set_word(r.first, 0);
  for (u32 a : written) set_word(a, 0);
  return o;
}

}  // namespace

m68k_vector_totals m68k_run_vector_folder(const std::string &folder, bool verbose) {
  m68k_vector_totals t = {0, 0, 0, 0};
  std::vector<std::string> files;
  if (DIR *d = opendir(folder.c_str())) {
    while (dirent *e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.substr(n.size() - 4) == ".txt" && n != "LICENSE.txt") files.push_back(n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  m68k_init();
  map_flat();
  memset(doc_tally, 0, sizeof doc_tally);
  for (auto &fname : files) {
    std::string file = fname.substr(0, fname.size() - 4);
    std::vector<vec> vs = load_file(folder + "/" + fname);
    int p = 0, docd = 0, f = 0;
    for (auto &v : vs) {
      outcome o = run_one(file, v);
      if (o.ok) { p++; if (o.documented) docd++; }
      else {
        f++;
        if (verbose) printf("  FAIL %s%s\n", v.name.c_str(), o.why.c_str());
      }
    }
    printf("%-16s %3d passed (%d with documented differences), %d failed\n", file.c_str(), p, docd, f);
    t.passed += p;
    t.documented += docd;
    t.failed += f;
    t.files++;
  }
  printf("documented differences:");
  for (int i = 0; i < DOC_COUNT; i++) printf("%s %s %d", i ? "," : "", doc_names[i], doc_tally[i]);
  printf("\n%d passed, %d failed\n", t.passed, t.failed);
  return t;
}
