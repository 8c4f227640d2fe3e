/*
 * Turns section descriptions into byte templates once, then prints them page by page. print()
 * opens the report if need be, ends the page when the section would overrun it, and hands the
 * section to send(), which fills in the values of that moment. body_ decides the page breaks,
 * while line_ is the number shown to the caller.
 */
#include "runtime/printing/report.h"

#include "runtime/printing/printer.h"

namespace rt {

Section::Section(const SectionDesc& desc) {
  std::vector<size_t> starts;  // where each text line begins in the bytes
  std::string_view rest = desc.order;
  while (!rest.empty()) {
    const size_t blank = rest.find(' ');
    const std::string_view t = rest.substr(0, blank);
    rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
    if (t == "CR") {
      bytes_.push_back('\r');
    } else if (t == "LF") {
      bytes_.push_back('\n');
      ++lines_;
    } else if (t == "FF") {
      bytes_.push_back('\f');
    } else {
      // The token's own number is not read: the nth text token takes widths[n - 1], so the lines
      // must be named in order.
      const int width = desc.widths[starts.size()];
      starts.push_back(bytes_.size());
      bytes_.append(static_cast<size_t>(width), ' ');
    }
  }
  for (const PrintPiece& p : desc.pieces) {
    const size_t at = starts.at(p.line - 1) + p.col - 1;
    if (p.format)
      slots_.push_back({at, p.format, formatFunctionFor(*p.format), p.value});
    else
      bytes_.replace(at, p.text.size(), p.text);
  }
}

void Section::fill(std::span<const Decimal> values, std::string* out) const {
  const size_t base = out->size();
  out->append(bytes_);
  // `out` may already hold bytes, hence base; data() is taken after the append, which may move the
  // buffer.
  for (const Slot& s : slots_) s.write(values[s.value], *s.format, out->data() + base + s.offset);
}

Report::Report(const ReportDesc& desc, std::span<Decimal> values, int16_t* page, int16_t* line)
    : desc_(desc), values_(values), pageVar_(page), lineVar_(line) {
  if (desc.header) header_.emplace(*desc.header);
  if (desc.footer) footer_.emplace(*desc.footer);
}

void Report::setLine(int line) {
  line_ = line;
  if (lineVar_) *lineVar_ = static_cast<int16_t>(line);
}

void Report::open() {
  if (open_) return;
  open_ = true;
  body_ = 0;
  setLine(1);
  page_ = 0;
  if (pageVar_) *pageVar_ = 0;
  header();
}

void Report::header() {
  if (!header_) return;
  ++page_;
  if (pageVar_) *pageVar_ = static_cast<int16_t>(page_);
  setLine(1);
  send(*header_);
  setLine(header_->lines() + 1);
  body_ = 0;
}

void Report::footer() {
  if (!footer_) return;
  const int length = desc_.pageLength;
  // At length 18 with 15 lines used, 3 line feeds come before the footer; an overfull page gets
  // none.
  const int filler = length != 0 && body_ <= length ? length - body_ : 0;
  std::string bytes(1, '\r');
  bytes.append(static_cast<size_t>(filler), '\n');
  Printer::get().send(bytes);
  send(*footer_);
  setLine(line_ + filler + footer_->lines());
  body_ += filler + footer_->lines();
}

void Report::print(const Section& section) {
  if (!open_) open();
  const int length = desc_.pageLength;
  if (length != 0 && body_ + section.lines() > length) {
    // A page overfull from an oversized section gets no footer, just the next header.
    if (body_ <= length) footer();
    header();
  }
  send(section);
  setLine(line_ + section.lines());
  body_ += section.lines();
}

void Report::close() {
  if (!open_) return;
  footer();
  open_ = false;
  Printer::get().endJob();
}

void Report::send(const Section& section) {
  // Stored before fill() so that the section's page field shows the current page.
  if (desc_.pageValue >= 0) values_[desc_.pageValue] = page_;
  Printer& printer = Printer::get();
  if (std::string* out = printer.sink()) {
    section.fill(values_, out);
    printer.sent();
  }
}

void sendCarriageReturn() { Printer::get().send("\r"); }

}  // namespace rt
