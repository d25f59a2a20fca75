// What the drill asks of the main window. The window implements it; tests use a fake.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace tavik::drill {

// Thrown by ShowPicture when the file is missing or is not a readable picture. Nothing in the
// drill catches it: the window reports it and the program ends.
class PictureError : public std::runtime_error {
 public:
  PictureError(std::string file, const std::string& what)
      : std::runtime_error(what), file_(std::move(file)) {}
  const std::string& file() const { return file_; }

 private:
  std::string file_;
};

class Display {
 public:
  virtual ~Display() = default;

  virtual void SetPromptText(std::string_view text) = 0;  // Label1
  virtual void SetStatusText(std::string_view text) = 0;  // Label2
  virtual void SetCommand1Caption(std::string_view text) = 0;
  virtual void SetCommand2Caption(std::string_view text) = 0;
  // relative_path begins with a backslash, e.g. "\DAT\DEL.gif". Throws PictureError.
  virtual void ShowPicture(std::string_view relative_path) = 0;
  virtual void RefreshPicture() = 0;
  // Modal; returns when the user has dismissed it.
  virtual void ShowMessageBox(std::string_view text) = 0;
  // Unloads the window (closes the MIDI port); the caller's handler runs on to its end.
  virtual void CloseWindow() = 0;
};

}  // namespace tavik::drill
