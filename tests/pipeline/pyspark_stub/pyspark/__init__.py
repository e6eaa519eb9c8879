"""Stand-in for the pyspark package used by the pipeline tests (see ../README.md)."""
