#pragma once

// Ctrl-C outside a run, where the page waits at a prompt (the wizard's choices, a message box's answer): the page
// is cancelled and kvpage ends with the cancelled status, the terminal's settings as they were when it started.
// Inside a run the event loop takes Ctrl-C instead and presses the control's Cancel.

#include <csignal>

namespace kvpage {

// Installs the handling; call again after a run has had Ctrl-C for itself.
void CancelAtPrompts();

// A prompt inside a run (the download's results): while it waits, nothing pumps the event loop that would take the
// run's Ctrl-C, so Ctrl-C cancels the page as at any other prompt. The run's own handling comes back after it.
class CancelAtThisPrompt {
 public:
  CancelAtThisPrompt();
  ~CancelAtThisPrompt();
  CancelAtThisPrompt(const CancelAtThisPrompt&) = delete;
  CancelAtThisPrompt& operator=(const CancelAtThisPrompt&) = delete;

 private:
  struct sigaction previous_ {};
};

}  // namespace kvpage
