// ---- ZubFX common
// (being written)
// ---- end common
