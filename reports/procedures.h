// The reports: the year prompts, the five utility yearly reports and the
// yearly summary. They share the record buffers and the global variables
// (records/records.h): a prompt hands its year to its report in GLO.YEAR.
#pragma once

namespace proc {

void PICK_TYEAR();
void PICK_WYEAR();
void PICK_GYEAR();
void PICK_EYEAR();
void PICK_CYEAR();

void TELE_RPT();
void WATER_RPT();
void GAS_RPT();
void ELECT_RPT();
void CABLE_RPT();

void SUMYR_RPT();

}  // namespace proc
