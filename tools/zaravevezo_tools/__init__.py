"""Companion commands of zaravevezo: data-file converters and results-file tables."""
