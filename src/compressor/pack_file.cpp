// File compression.
