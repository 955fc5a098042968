// Test executable of the music library: the record tests write their report, then the tab screen
// runs until the user leaves it.
#include "album.test"
#include "song.test"
#include "ui.test"

int main() {
  songTest();
  albumTest();
  uiTest();
  return 0;
}
