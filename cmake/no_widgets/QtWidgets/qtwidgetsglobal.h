// Seen first by the rules libraries, in place of Qt's: every QtWidgets header includes it.
#error "a rules file includes a QtWidgets header; the widget code belongs in the folder's window file"
