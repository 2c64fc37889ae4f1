/* Decodes a .tr file (with its .trc beside it, when there is one) through
   libtarsel into a buffer and writes nothing: the bench's measure of the
   library's decoding speed, beside untarsel's. Exits non-zero on any error
   status, the checksum verdict of the last read included. */
#include <stdio.h>
#include <tarsel/tarsel.h>

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: %s file.tr\n", argv[0]);
    return 2;
  }
  TarselDecoder* dec;
  TarselStatus s = tarsel_decoder_open_path(&dec, argv[1], NULL, 0);
  if (s != TARSEL_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], tarsel_status_text(s));
    return 1;
  }
  static unsigned char pcm[4096 * 6];
  size_t got;
  unsigned long long frames = 0;
  do {
    s = tarsel_decoder_read_packed(dec, pcm, 4096, &got);
    frames += got;
  } while (s == TARSEL_OK && got != 0);
  tarsel_decoder_close(dec);
  if (s != TARSEL_OK) {
    fprintf(stderr, "%s: %s\n", argv[1], tarsel_status_text(s));
    return 1;
  }
  printf("%llu frames\n", frames);
  return 0;
}
