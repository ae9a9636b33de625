// mkogg: writes an Ogg Vorbis file of a test tone or of silence.
//   mkogg out.ogg SAMPLES [RATE [CHANNELS [SILENT_SAMPLES]]]
// The first SILENT_SAMPLES are zero, the rest a 441 Hz tone.
#include <vorbis/vorbisenc.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

// An ogg_page holds its header and body as two separate buffers, which must go out back to back in
// this order.
static void write_page(FILE *f, ogg_page *og) {
  fwrite(og->header, 1, (size_t)og->header_len, f);
  fwrite(og->body, 1, (size_t)og->body_len, f);
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: %s out.ogg SAMPLES [RATE [CHANNELS [SILENT_SAMPLES]]]\n", argv[0]);
    return 2;
  }
  long samples = atol(argv[2]);
  long rate = argc > 3 ? atol(argv[3]) : 44100;
  int channels = argc > 4 ? atoi(argv[4]) : 2;
  long silent = argc > 5 ? atol(argv[5]) : 0;
  FILE *f = fopen(argv[1], "wb");
  if (!f) return 1;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // Quality 0.4 is on libvorbis's scale up to 1.0; a rate or channel count the encoder cannot
  // handle ends the run here with exit code 1.
  if (vorbis_encode_init_vbr(&vi, channels, rate, 0.4f)) return 1;
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  ogg_stream_init(&os, 1234);
  ogg_packet h, hc, hcode;
  // The identification, comment and setup headers must enter the stream in this order before
  // audio, as a decoder needs them first.
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  ogg_stream_packetin(&os, &h);
  ogg_stream_packetin(&os, &hc);
  ogg_stream_packetin(&os, &hcode);
  // Flushing forces a page out even when it is not full, so the first audio packet starts on a
  // fresh page, as Vorbis in Ogg requires.
  ogg_page og;
  while (ogg_stream_flush(&os, &og)) write_page(f, &og);
  long done = 0;
  bool eos = false;
  while (!eos) {
    // 2500 samples go in as 1024, 1024 and 452; the next pass finds 0 left and signals the end.
    long n = samples - done < 1024 ? samples - done : 1024;
    if (n > 0) {
      float **buf = vorbis_analysis_buffer(&vd, (int)n);
      for (long i = 0; i < n; i++) {
        // Counting from the start of the file keeps the tone's phase unbroken across chunks; at
        // 44100 Hz one cycle is 100 samples.
        long s = done + i;
        float v = s < silent ? 0.0f : 0.5f * (float)cos(2 * M_PI * 441.0 * (double)s / (double)rate);
        for (int c = 0; c < channels; c++) buf[c][i] = v;
      }
      done += n;
    }
    // A count of 0 tells libvorbis the input is over, so that it marks the last packet as end of
    // stream.
    vorbis_analysis_wrote(&vd, (int)(n > 0 ? n : 0));
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      ogg_packet op;
      while (vorbis_bitrate_flushpacket(&vd, &op)) {
        ogg_stream_packetin(&os, &op);
        while (ogg_stream_pageout(&os, &og)) {
          write_page(f, &og);
          if (ogg_page_eos(&og)) eos = true;
        }
      }
    }
    // With the input used up, this pushes out what the stream still holds in a partly filled page,
    // then leaves the loop.
    if (n <= 0 && !eos) {
      while (ogg_stream_flush(&os, &og)) {
        write_page(f, &og);
        if (ogg_page_eos(&og)) eos = true;
      }
      break;
    }
  }
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  fclose(f);
  return 0;
}
