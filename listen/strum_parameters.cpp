/*
 * Gives the fields of a Parameters names, sets them from text, and checks that a whole set can be
 * used. Fields builds a table of names and typed pointers into the caller's object, and
 * SetParameter searches that table and writes through the pointer it finds. ParametersFault is a
 * separate step that looks at values together, so it belongs after the last field has been set: a
 * set may be unusable halfway through a series of changes. Both report trouble as a message and
 * success as nullopt, and neither keeps state.
 */
#include "listen/strum_parameters.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace tavik::listen {

// The table is written by hand, so a new field can be set by name only once it has a line here.
// Each entry points into p, which must outlive the table, and p is not const because callers write
// through those pointers. The member's own type picks the variant's alternative, and with it how
// SetParameter reads the text: a double* takes any finite number, an int* a whole one.
std::vector<ParameterField> Fields(Parameters& p) {
  return {
      {"onset.hop_s", &p.onset.hop_s},
      {"onset.high_pass_hz", &p.onset.high_pass_hz},
      {"onset.now_hops", &p.onset.now_hops},
      {"onset.gap_hops", &p.onset.gap_hops},
      {"onset.before_hops", &p.onset.before_hops},
      {"onset.rise", &p.onset.rise},
      {"onset.flux_db", &p.onset.flux_db},
      {"onset.flux_rise", &p.onset.flux_rise},
      {"onset.flux_floor", &p.onset.flux_floor},
      {"onset.flux_wait_s", &p.onset.flux_wait_s},
      {"onset.flux_level", &p.onset.flux_level},
      {"onset.floor_power", &p.onset.floor_power},
      {"onset.start_rise", &p.onset.start_rise},
      {"onset.refractory_s", &p.onset.refractory_s},
      {"onset.silence_power", &p.onset.silence_power},
      {"onset.start_flux_wait_s", &p.onset.start_flux_wait_s},
      {"onset.weak_flux_db", &p.onset.weak_flux_db},
      {"onset.weak_refractory_s", &p.onset.weak_refractory_s},
      {"window.skip_s", &p.window.skip_s},
      {"window.length_s", &p.window.length_s},
      {"window.history_s", &p.window.history_s},
      {"window.background_gap_s", &p.window.background_gap_s},
      {"window.background_decay", &p.window.background_decay},
      {"window.background_latest_s", &p.window.background_latest_s},
      {"window.background_damped_db", &p.window.background_damped_db},
      {"window.second_look_s", &p.window.second_look_s},
      {"window.second_look_odds", &p.window.second_look_odds},
      {"window.second_look_first_weight", &p.window.second_look_first_weight},
      {"window.second_look_room_db", &p.window.second_look_room_db},
      {"window.second_look_third_ring_db", &p.window.second_look_third_ring_db},
      {"window.start_wait_s", &p.window.start_wait_s},
      {"window.start_fit_min", &p.window.start_fit_min},
      {"window.room_fade_db", &p.window.room_fade_db},
      {"window.start_held_db", &p.window.start_held_db},
      {"transcription.lowest_hz", &p.transcription.lowest_hz},
      {"transcription.highest_hz", &p.transcription.highest_hz},
      {"transcription.max_harmonic", &p.transcription.max_harmonic},
      {"transcription.solver_sweeps", &p.transcription.solver_sweeps},
      {"transcription.solver_tolerance", &p.transcription.solver_tolerance},
      {"transcription.tuning_range_cents", &p.transcription.tuning_range_cents},
      {"transcription.tuning_coarse_cents", &p.transcription.tuning_coarse_cents},
      {"transcription.tuning_fine_cents", &p.transcription.tuning_fine_cents},
      {"transcription.timbres", &p.transcription.timbres},
      {"transcription.dark_slope", &p.transcription.dark_slope},
      {"transcription.roll_off_hz", &p.transcription.roll_off_hz},
      {"transcription.whiten", &p.transcription.whiten},
      {"transcription.whiten_hz", &p.transcription.whiten_hz},
      {"transcription.whiten_share", &p.transcription.whiten_share},
      {"transcription.whiten_floor", &p.transcription.whiten_floor},
      {"transcription.shared_cents", &p.transcription.shared_cents},
      {"transcription.grid_cents", &p.transcription.grid_cents},
      {"tuning_measure.notes", &p.tuning_measure.notes},
      {"tuning_measure.note_share", &p.tuning_measure.note_share},
      {"tuning_measure.partials", &p.tuning_measure.partials},
      {"tuning_measure.search_cents", &p.tuning_measure.search_cents},
      {"tuning_measure.peak_share", &p.tuning_measure.peak_share},
      {"evidence.silent_dbfs", &p.evidence.silent_dbfs},
      {"evidence.fit_min", &p.evidence.fit_min},
      {"evidence.chord_fit_min", &p.evidence.chord_fit_min},
      {"evidence.pitched_fit_min", &p.evidence.pitched_fit_min},
      {"evidence.fifth_gain_min", &p.evidence.fifth_gain_min},
      {"evidence.root_gain_min", &p.evidence.root_gain_min},
      {"evidence.third_share_max", &p.evidence.third_share_max},
      {"evidence.stray_third_ratio", &p.evidence.stray_third_ratio},
      {"evidence.stray_third_max", &p.evidence.stray_third_max},
      {"evidence.fourth_share_max", &p.evidence.fourth_share_max},
      {"evidence.second_share_max", &p.evidence.second_share_max},
      {"evidence.below_share_max", &p.evidence.below_share_max},
      {"evidence.quiet_fifth_min", &p.evidence.quiet_fifth_min},
      {"evidence.stray_fifth_ratio", &p.evidence.stray_fifth_ratio},
      {"evidence.stray_below_min", &p.evidence.stray_below_min},
      {"evidence.stray_below_ratio", &p.evidence.stray_below_ratio},
      {"evidence.octave_below_max", &p.evidence.octave_below_max},
      {"evidence.lowest_root", &p.evidence.lowest_root},
      {"evidence.highest_root", &p.evidence.highest_root},
      {"evidence.roots_tried", &p.evidence.roots_tried},
      {"overdrive.distortion_allowance", &p.overdrive.distortion_allowance},
      {"overdrive.distortion_cap", &p.overdrive.distortion_cap},
      {"overdrive.on_grid_third_max", &p.overdrive.on_grid_third_max},
      {"overdrive.off_grid_third_max", &p.overdrive.off_grid_third_max},
      {"overdrive.grid_shift_max", &p.overdrive.grid_shift_max},
      {"overdrive.grid_shift_clip", &p.overdrive.grid_shift_clip},
      {"overdrive.peak_search_cents", &p.overdrive.peak_search_cents},
      {"overdrive.overdriven_min", &p.overdrive.overdriven_min},
      {"overdrive.overdrive_sign", &p.overdrive.overdrive_sign},
      {"overdrive.overdriven_root_share_min", &p.overdrive.overdriven_root_share_min},
      {"decision.learned", &p.decision.learned},
      {"decision.odds_min", &p.decision.odds_min},
      {"decision.unsure_odds", &p.decision.unsure_odds},
      {"reasons.learned", &p.reasons.learned},
      {"reasons.unsure", &p.reasons.unsure},
      {"reasons.lowest_note_share", &p.reasons.lowest_note_share},
      {"reasons.octave_share_min", &p.reasons.octave_share_min},
      {"reasons.third_over_lower_string", &p.reasons.third_over_lower_string},
  };
}

// Changes at most one field, and leaves it as it was when the text is refused. Only the kind of
// number is checked here: "-1" is accepted for onset.now_hops, and it is ParametersFault that
// refuses it.
std::optional<std::string> SetParameter(Parameters& parameters, std::string_view name,
                                        std::string_view text) {
  for (const ParameterField& field : Fields(parameters)) {
    if (field.name != name) continue;
    // strtod and strtol read up to a terminating zero, which a string_view need not have, hence
    // the copy.
    const std::string value(text);
    char* end = nullptr;
    // The conversions set errno on overflow but do not clear it on success, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    // get_if gives null when the field holds an int*, which sends whole-number fields to the else
    // branch.
    if (double* const* real = std::get_if<double*>(&field.value)) {
      const double parsed = std::strtod(value.c_str(), &end);
      // Each test catches something the others let through. Empty text leaves end on the
      // terminating zero, just as a full parse does; "0.5s" stops at the s; "1e999" sets errno;
      // "inf" and "nan" parse without complaint and fail only isfinite.
      if (value.empty() || *end != '\0' || errno != 0 || !std::isfinite(parsed)) {
        return std::string(name) + " takes a number, not '" + value + "'";
      }
      **real = parsed;
    } else {
      const long parsed = std::strtol(value.c_str(), &end, 10);
      // "2.5" stops at the point and is refused, not cut to 2. Where long is wider than int,
      // 3000000000 parses without an error, so the int limits are tested before the cast below
      // narrows it.
      if (value.empty() || *end != '\0' || errno != 0 || parsed < INT_MIN || parsed > INT_MAX) {
        return std::string(name) + " takes a whole number, not '" + value + "'";
      }
      *std::get<int*>(field.value) = static_cast<int>(parsed);
    }
    return std::nullopt;
  }
  return "no parameter is named '" + std::string(name) + "'";
}

// Reports the first fault found, in the order of the checks, so a set with several needs another
// call after each is mended.
std::optional<std::string> ParametersFault(const Parameters& p) {
  const auto fault = [](const char* what) { return std::optional<std::string>(what); };
  // Written as a negated comparison, here and for the other real-valued limits, because a NaN
  // fails every comparison: !(x > 0) refuses it where x <= 0 would let it pass.
  if (!(p.onset.hop_s > 0)) return fault("onset.hop_s must be above 0");
  if (p.onset.now_hops < 1 || p.onset.gap_hops < 0 || p.onset.before_hops < 1) {
    return fault(
        "onset.now_hops and onset.before_hops must be 1 or more, onset.gap_hops 0 or more");
  }
  if (!(p.window.length_s > 0) || !(p.window.skip_s >= 0)) {
    return fault("window.length_s must be above 0 and window.skip_s 0 or more");
  }
  // The history must reach the end of the analysed window. The defaults need 0.02 + 0.245 = 0.265
  // s of the 0.6 s kept.
  if (!(p.window.history_s >= p.window.skip_s + p.window.length_s)) {
    return fault("window.history_s must hold window.skip_s and window.length_s");
  }
  // The defaults leave 0.6 - 0.02 = 0.58 s, which holds the wait of 0.55 s. A wait of 0.7 s is
  // refused until window.history_s is raised as well.
  if (!(p.window.start_wait_s >= 0 &&
        p.window.start_wait_s <= p.window.history_s - p.window.skip_s)) {
    return fault(
        "window.start_wait_s must be 0 or more and within window.history_s less window.skip_s");
  }
  if (!(p.window.second_look_s >= 0)) return fault("window.second_look_s must be 0 or more");
  // The weight multiplies the first look's odds before they are added to the second's, so a
  // negative one would turn a first no into support.
  if (!(p.window.second_look_first_weight >= 0)) {
    return fault("window.second_look_first_weight must be 0 or more");
  }
  // The upper limit needs no test of its own sign, since it must exceed a lower limit that is
  // already above 0. Equal limits leave no band and are refused.
  if (!(p.transcription.lowest_hz > 0 && p.transcription.lowest_hz < p.transcription.highest_hz)) {
    return fault("transcription.lowest_hz must be above 0 and below transcription.highest_hz");
  }
  if (p.transcription.max_harmonic < 1 || p.transcription.timbres < 1) {
    return fault("transcription.max_harmonic and transcription.timbres must be 1 or more");
  }
  // The tuning search moves by this many cents at a time, so a step of 0 would never cross its
  // range.
  if (p.transcription.tuning_coarse_cents < 1) {
    return fault("transcription.tuning_coarse_cents must be 1 or more");
  }
  // Both ends are allowed: 0, and all 88 - 36 + 1 = 53 notes.
  if (p.tuning_measure.notes < 0 || p.tuning_measure.notes > kNoteCount) {
    return "tuning_measure.notes must lie between 0 and the notes transcribed (" +
           std::to_string(kNoteCount) + ")";
  }
  // The roots must be notes the transcription solves for, 36 to 88 with both ends included. Equal
  // limits are allowed and leave a single root to try.
  if (p.evidence.lowest_root < kLowestNote || p.evidence.highest_root > kHighestNote ||
      p.evidence.lowest_root > p.evidence.highest_root) {
    return "evidence.lowest_root and evidence.highest_root must lie in order among the notes "
           "transcribed (" +
           std::to_string(kLowestNote) + ".." + std::to_string(kHighestNote) + ")";
  }
  return std::nullopt;
}

}  // namespace tavik::listen
