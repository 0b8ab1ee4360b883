"""Scenario files as the lab meets them: the document (read, and written as
copies that still find a schedule's file), the targets a report draws, the
offered load of a load schedule, and the ranges a sweep or a plan varies a
key over. Values always come from the core."""
