#include "RunOutcome.h"

#include <exception>
#include <new>
#include <system_error>

#include "csv_to_shape.h"
#include "errors.h"
#include "messages.h"

RunOutcome RunConversion(const std::vector<std::string>& inputNames,
                         const std::string& outputName, bool XYflg,
                         const varnolt::RunOptions& options) {
  RunOutcome outcome;
  try {
    const varnolt::RunSummary summary =
        varnolt::ConvertFiles(inputNames, outputName, XYflg, options);
    outcome.succeeded = true;
    outcome.warnings = summary.warnings;
  } catch (const varnolt::RunStoppedError& e) {
    outcome.stopped = true;
    outcome.text = ErrorBoxText(e.message());
  } catch (const varnolt::ConvertError& e) {
    outcome.text = ErrorBoxText(e.message());
    // The box names the file of every failure that has one, and its line:
    // with ten archives chosen, the user sees which one it was.
    outcome.file = e.file();
    outcome.line = e.line();
    outcome.systemText = e.systemText();
  } catch (const std::bad_alloc&) {
    outcome.text = ErrorBoxText(varnolt::msg::OutOfMemory());
  } catch (const std::system_error&) {
    outcome.text = ErrorBoxText(varnolt::msg::NoThread());
  } catch (const std::exception& e) {
    outcome.text = ErrorBoxText(e.what());
  }
  return outcome;
}

std::string ErrorBoxText(std::string_view message) {
  // In UTF-8 the last byte of a character beyond ASCII is above 0x7F, so
  // the last byte decides as the last character's code would.
  std::string text(message);
  if (!text.empty() && static_cast<unsigned char>(text.back()) > '.') {
    text += '.';
  }
  return text;
}

std::string ApplicationTitle(std::string_view programPath) {
  const auto slash = programPath.find_last_of("/\\");
  std::string_view name = slash == std::string_view::npos
                              ? programPath
                              : programPath.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos && dot > 0) name = name.substr(0, dot);
  return std::string(name);
}
