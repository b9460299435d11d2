/*
 * Shows a save dialog without blocking and passes the chosen path to a callback. save_dialog moves
 * itself to the loop thread, fills in the suggested folder and name, and shows the dialog; the
 * response handler later turns the answer into an optional path, empty on cancel. The
 * heap-allocated call record carries the callback between the two.
 */
#include "platform/gtk/app_gtk.h"

namespace plat::gtk {
namespace {

struct DialogCall {
  std::function<void(std::optional<std::string>)> done;
};

void on_dialog_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  auto* call = static_cast<DialogCall*>(data);
  std::optional<std::string> path;
  if (response == GTK_RESPONSE_ACCEPT) {
    gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog));
    if (file) {
      path = file;
      g_free(file);
    }
  }
  // The callback leaves its holder before the holder is deleted, and runs last, when the dialog's
  // reference is already dropped.
  auto done = std::move(call->done);
  delete call;
  g_object_unref(dialog);
  done(path);
}

}  // namespace

void DesktopApp::save_dialog(SaveDialogRequest request,
                             std::function<void(std::optional<std::string>)> done) {
  if (!on_loop_thread()) {
    post([this, request, done = std::move(done)]() mutable {
      save_dialog(std::move(request), std::move(done));
    });
    return;
  }
  // The main window is the parent for placement only: the dialog does not block the loop.
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      request.title ? request.title->c_str() : "保存文件", gtk_window_of("main"),
      GTK_FILE_CHOOSER_ACTION_SAVE, "保存", "取消");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (request.default_path && !request.default_path->empty()) {
    const std::string& p = *request.default_path;
    // "/home/me/a.txt" sets folder "/home/me" and name "a.txt"; a bare "a.txt" sets the name and
    // leaves the folder to the chooser.
    if (p.find('/') != std::string::npos) {
      gchar* dir = g_path_get_dirname(p.c_str());
      gchar* base = g_path_get_basename(p.c_str());
      gtk_file_chooser_set_current_folder(chooser, dir);
      gtk_file_chooser_set_current_name(chooser, base);
      g_free(dir);
      g_free(base);
    } else {
      gtk_file_chooser_set_current_name(chooser, p.c_str());
    }
  }
  auto* call = new DialogCall{std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_dialog_response), call);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), FALSE);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace plat::gtk
