// The headless FSEQ commands:
//   veltorpix export-fseq FILE.qv --out DIR [--effect N | --all] [--per-controller] [--raw]
//                         [--step MS] [--gamma G] [--max R,G,B,W] [--order LETTERS] [--pwm]
//                         [--media FILE] [--id N]
//   veltorpix import-fseq FILE.qv SEQUENCE.fseq [--effect N] [--start N] [--end N]
//                         [--order LETTERS] [--out PROJECT.qv]
// The tables and the colour order are taken as export-sd takes them, so a
// show exported both ways carries the same levels.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

std::string export_fseq_usage();
std::string import_fseq_usage();

// The words after the command; the exit status: 0 done, 1 failed, 2 a
// wrong call.
int export_fseq_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
int import_fseq_command(const std::vector<std::string>& words, std::ostream& out, std::ostream& err);
