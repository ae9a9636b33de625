// An SVP chip set up in the cartridge's ROM area, with a program of SSP1601
// words placed at the reset address 0x0400 of its program space.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <initializer_list>
#include "cart/md_cart.h"
#include "cart/svp.h"
#include "cart/ssp16.h"

class SvpChip : public ::testing::Test {
 protected:
  void SetUp() override {
    memset(ext.md_cart.rom_area, 0, 0x200000);
    for (u32 w = 0; w < 0x100000; w++) rom()[w] = (u16)(w * 7 + 1);
    svp_init();
    svp_reset();
  }
  void TearDown() override { svp = nullptr; }
  static u16 *rom() { return (u16 *)ext.md_cart.rom_area; }
  static u16 *prog() { return (u16 *)svp->program; }
  static u16 *dram() { return (u16 *)svp->data_ram; }
  static ssp1601_state &dsp() { return svp->dsp; }
  static u16 reg(int n) { return ssp_reg_value(&svp->dsp, n); }
  static void set_reg(int n, u32 v) { ssp_set_reg_value(&svp->dsp, n, v); }
  static u32 acc() { return svp->dsp.general_regs[SSP_A]; }
  // Words from program address a.
  static void load(std::initializer_list<u16> words, u32 a = 0x0400) {
    for (u16 w : words) prog()[a++] = w;
  }
};
