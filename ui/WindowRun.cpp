#include "WindowRun.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "file_names.h"
#include "messages.h"

std::vector<std::string> InputNames(std::string_view field) {
  std::vector<std::string> names;
  if (field.find('"') == std::string_view::npos) {
    if (!field.empty()) names.emplace_back(field);
    return names;
  }
  // Neither '"' nor ' ' is ever the second byte of a Shift_JIS character.
  std::size_t i = 0;
  while (i < field.size()) {
    if (field[i] == ' ') {
      ++i;
    } else if (field[i] == '"') {
      const std::size_t end = std::min(field.find('"', i + 1), field.size());
      if (end > i + 1) names.emplace_back(field.substr(i + 1, end - i - 1));
      i = end + 1;
    } else {
      const std::size_t end =
          std::min(field.find_first_of(" \"", i), field.size());
      names.emplace_back(field.substr(i, end - i));
      i = end;
    }
  }
  return names;
}

std::string InputFieldText(const std::vector<std::string>& names) {
  if (names.size() == 1) return names.front();
  std::string text;
  for (const auto& name : names) {
    if (!text.empty()) text += ' ';
    text.append("\"").append(name).append("\"");
  }
  return text;
}

RunOutcome ConvertForWindow(const std::vector<std::string>& inputs,
                            const std::string& output, bool XYflg,
                            const varnolt::RunOptions& hooks) {
  varnolt::RunOptions options = hooks;
  options.format = varnolt::OutputFormatOf(output);
  // An empty field is an empty name, which the run refuses with its own
  // message.
  if (inputs.empty())
    return RunConversion({std::string()}, output, XYflg, options);
  return RunConversion(inputs, output, XYflg, options);
}

BackgroundRun::BackgroundRun(std::vector<std::string> inputs,
                             std::string output, bool XYflg,
                             ConversionJob job) {
  try {
    thread_ =
        std::thread([this, inputs = std::move(inputs),
                     output = std::move(output), XYflg, job = std::move(job)] {
          varnolt::RunOptions hooks;
          hooks.progress = [this](const varnolt::RunProgress& p) {
            const std::lock_guard<std::mutex> lock(mutex_);
            progress_ = p;
          };
          hooks.stopRequested = [this] { return stopRequested_.load(); };
          RunOutcome outcome = job(inputs, output, XYflg, hooks);
          {
            const std::lock_guard<std::mutex> lock(mutex_);
            outcome_ = std::move(outcome);
            finished_ = true;
          }
          done_.notify_all();
        });
  } catch (const std::system_error&) {
    // No thread for the run: it fails as a run does, saying why.
    RunOutcome outcome;
    outcome.text = ErrorBoxText(varnolt::msg::NoThread());
    const std::lock_guard<std::mutex> lock(mutex_);
    outcome_ = std::move(outcome);
    finished_ = true;
  }
}

BackgroundRun::~BackgroundRun() {
  stop();
  if (thread_.joinable()) thread_.join();
}

bool BackgroundRun::waitFor(std::chrono::milliseconds time) {
  std::unique_lock<std::mutex> lock(mutex_);
  return done_.wait_for(lock, time, [this] { return finished_.load(); });
}

varnolt::RunProgress BackgroundRun::progress() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return progress_;
}

ProgressView ViewOf(const varnolt::RunProgress& p) {
  ProgressView view;
  view.input = varnolt::DisplayFileName(p.name);
  const std::string digits = std::to_string(p.records);
  std::string grouped;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) grouped += ',';
    grouped += digits[i];
  }
  view.records = varnolt::msg::Records(grouped);
  view.permille = static_cast<int>(p.fraction() * 1000.0);
  return view;
}
