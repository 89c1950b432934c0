# packed save tests
