// Paths the user chose in the save dialog during this run: the only files the page may write.
#pragma once

#include <string>

namespace merivane::plugins {

void remember_saved_path(const std::string& path);
bool is_saved_path(const std::string& path);
void forget_saved_paths();  // for tests

}  // namespace merivane::plugins
