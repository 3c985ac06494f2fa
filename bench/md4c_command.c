/* The whole-process peer of `kirune html`: reads a Markdown file with one
 * fread, renders it with md4c's HTML renderer and writes through a 1 MiB
 * stdout buffer.
 *
 *   md4c_command FILE > out.html */
#include <md4c-html.h>
#include <stdio.h>
#include <stdlib.h>

static void emit(const MD_CHAR* text, MD_SIZE size, void* user) {
  (void)user;
  fwrite(text, 1, size, stdout);
}

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  FILE* f = fopen(argv[1], "rb");
  if (f == NULL) return 2;
  fseek(f, 0, SEEK_END);
  long size = ftell(f);
  fseek(f, 0, SEEK_SET);
  char* text = malloc((size_t)size + 1);
  if (text == NULL || fread(text, 1, (size_t)size, f) != (size_t)size) return 2;
  fclose(f);
  static char out[1 << 20];
  setvbuf(stdout, out, _IOFBF, sizeof out);
  if (md_html(text, (MD_SIZE)size, emit, NULL, 0, 0) != 0) return 1;
  free(text);
  return fflush(stdout) == 0 ? 0 : 1;
}
