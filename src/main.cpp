/*
 * Runs the application; an escaping std::exception ends the process with code 101.
 */
#include <exception>

#include "app_main.h"
#include "platform/api/process.h"

int main() {
  try {
    merivane::shell::app_main();
  } catch (const std::exception& e) {
    plat::system_process().fatal("main", e.what());
  }
  return 0;
}
