#include "chooser/chooser.h"

// Until the chooser is built, several candidates end as a cancel.
choice choose(const wgtpth*, int, char* path) {
  path[0] = '\0';
  return choice::cancelled;
}
